// The office list (JIGYOSYO.CSV): its import into the office set beside the
// national one, the refusal of a broken list, the set's safety, the lookup of
// offices by code and the loose search of their names and readings.
#include "StepHooks.h"
#include "StoreTestSupport.h"
#include "files/DataSet.h"
#include "offices/OfficeList.h"
#include "set/OpenSet.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kivonatest;
using namespace storetest;
using storedetail::SetStep;

namespace {

// Runs the office import, lookup and loose search on small lists in temporary folders and compares
// the results byte for byte. The usual path is rows joined to CSV text, importOffices() into a
// folder, then FindOffices(), an OpenSet or looseHits() reading the two office files back. The
// Offices fixture first records the national files, the office files and the folder's names, so a
// refused, failed or killed import can be checked to have changed nothing. The failure tests steer
// the import through a global step hook, which has to be cleared before another import is made.
std::map<std::string, std::string> officeFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const char* name : kOfficeFiles)
        files[name] = readFile(folder / name);
    return files;
}

// Imports the text as a list file inside the data folder itself and hands back the import's own
// result. The caller's reason is replaced on every call, from a string that starts empty, so a
// text from an earlier case in a loop cannot satisfy a later check.
bool importOffices(const TempDir& dir, std::string_view csv, std::string* reason = nullptr)
{
    writeFile(dir / "JIGYOSYO.CSV", csv);
    std::string why;
    const bool ok = ImportJigyosyo(dir / "JIGYOSYO.CSV", dir.path(), &why);
    // The list is removed whether or not the import succeeded. Tests compare listFolder() with the
    // names seen earlier, and a remaining JIGYOSYO.CSV would count as something the import left
    // behind.
    fs::remove(dir / "JIGYOSYO.CSV");
    if (reason) *reason = why;
    return ok;
}

// Turns offices into their display lines, keeping the order, so one comparison of vectors checks
// the count, the address, the name and the list order together.
std::vector<std::string> lines(const std::vector<OfficeRecord>& offices)
{
    std::vector<std::string> out;
    for (const auto& o : offices)
        out.push_back(o.line());
    return out;
}

// Keeps just the name field, still in code page 932, so expected values have to go through sj() as
// well.
std::vector<std::string> names(const std::vector<OfficeRecord>& offices)
{
    std::vector<std::string> out;
    for (const auto& o : offices)
        out.push_back(o[OfficeRecord::Name]);
    return out;
}

// Takes the search text as UTF-8 and converts it with sj() before the scan. Each hit comes as a
// string_view and is copied into a string of its own, so the result does not depend on how long
// the scan keeps its line. With no prefectures given, the whole list is searched.
std::vector<std::string> looseHits(
    const fs::path& folder, std::string_view utf8, const std::vector<TPrefectureRec>& prefectures = {})
{
    std::vector<std::string> hits;
    ScanOfficesLoose(folder, prefectures, sj(utf8), [&](std::string_view line) { hits.emplace_back(line); });
    return hits;
}

// A data folder with the national smallList() and our five offices.
class Offices : public ::testing::Test {
protected:
    // The order matters: the national snapshot is taken before the office import, so comparing
    // with it later also covers what that first import did. The folder's names are read last, once
    // both CSV files are gone and the office files exist.
    void SetUp() override
    {
        ASSERT_IMPORTS(dir, joinRows(smallList()));
        fs::remove(dir / "KEN_ALL.CSV");
        national = snapshotDataFiles(dir.path());
        std::string reason;
        ASSERT_TRUE(importOffices(dir, joinOfficeRows(smallOfficeList()), &reason)) << reason;
        offices = officeFiles(dir.path());
        namesBefore = listFolder(dir.path());
    }
    // The hook is global to the process. A test that ends early while it is set would otherwise
    // make the next fixture's imports fail at that step.
    void TearDown() override { storedetail::setStepHook = nullptr; }

    TempDir dir;
    // Both maps hold whole file contents by file name, so a plain == is the byte for byte check
    // the tests rely on.
    std::map<std::string, std::string> national, offices;
    std::set<std::string> namesBefore;
};

TEST_F(Offices, ImportKeepsEveryFieldAndLeavesTheNationalFilesAlone)
{
    EXPECT_EQ(snapshotDataFiles(dir.path()), national) << "the four files stay byte for byte";
    const OfficeSetInfo info = CheckOfficeSet(dir.path());
    EXPECT_TRUE(info.present);
    EXPECT_EQ(info.offices, 5);

    const auto found = FindOffices(dir.path(), 1008940);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].line(), sj("東京都千代田区霞が関３丁目１－１　財務省"));
    // All thirteen fields in list order. They are kept as text, so the code is still seven
    // characters and the trailing flags are \"0\", while Zip and KindNo below are the same data as
    // numbers.
    const std::vector<std::string> expected { "13101", sj("ｻﾞｲﾑｼｮｳ"), sj("財務省"), sj("東京都"), sj("千代田区"),
        sj("霞が関"), sj("３丁目１－１"), "1008940", "100", sj("銀座"), "0", "0", "0" };
    EXPECT_EQ(std::vector<std::string>(found[0].fields.begin(), found[0].fields.end()), expected);
    EXPECT_EQ(found[0].Zip, 1008940);
    EXPECT_EQ(found[0].KindNo, 0);

    // Codes are asked for as integers, so the leading zeros of 0010099 drop out and it becomes
    // 10099.
    const auto box = FindOffices(dir.path(), 10099);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0].KindNo, 1) << "a post office box";
    EXPECT_EQ(box[0].line(), sj("北海道札幌市北区北十条西　北川商事")) << "an empty block adds nothing";
}

// The lookup: every office of a code in list order, wherever the search lands.
TEST_F(Offices, LookupFindsEveryOfficeOfACodeInListOrder)
{
    // The misses are chosen by position: 1008798 lies one below a code that exists, 9999999 after
    // the last entry and 0 before the first. 1008799 has two offices, so a search landing on
    // either of them has to return both, in the order of the list.
    const struct {
        std::int32_t code;
        std::vector<std::string> names;
    } cases[] = {
        { 1008799, { sj("株式会社大和"), sj("株式会社青空") } },
        { 10099, { sj("北川商事") } }, // the first entry of the index
        { 1008940, { sj("財務省") } }, // the last
        { 640941, { sj("旭ケ丘病院") } },
        { 1008798, {} },
        { 9999999, {} },
        { 0, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(names(FindOffices(dir.path(), c.code)), c.names);
    }
    // GetOfficesByZip() takes no folder and reads the one named by the global DataDir, so this
    // must be set before the call.
    DataDir = dir.dataDir();
    TArrayOfString found;
    GetOfficesByZip("0640941", found);
    // The text form of a code keeps its leading zero: \"0640941\" finds what the integer 640941
    // finds above. A letter among the digits is an error, not an empty answer.
    EXPECT_EQ(found, TArrayOfString { sj("北海道札幌市中央区旭ケ丘５丁目　旭ケ丘病院") });
    EXPECT_THROW(GetOfficesByZip("06409x1", found), StoreError);
}

// One open set asked for code after code searches the office index in memory
// after the first few: the answers and the errors stay those of one lookup.
TEST_F(Offices, ManyCodesFromOneOpenSetAnswerAsOneAtATime)
{
    // Hits, the first and last index entries, and misses on each side: 10098 is one below the
    // first code, 1008798 falls between two codes, 9999999 is past the end.
    const std::vector<std::int32_t> codes { 1008799, 10099, 1008940, 640941, 1008798, 9999999, 0, 10098 };
    {
        // Ten rounds of eight codes make 80 lookups on one set, enough to go from the first way of
        // searching to the one in memory. The block closes this set before the index file is
        // rewritten below.
        const OpenSet set(dir.path(), OpenSet::Lookup);
        for (int round = 0; round < 10; ++round)
            for (const std::int32_t code : codes) {
                SCOPED_TRACE(testing::Message() << "round " << round << ", " << code);
                EXPECT_EQ(lines(set.offices(code)), lines(FindOffices(dir.path(), code)));
            }
    }
    // The last entry pointing outside office.dat.
    std::string index = offices.at(kOfficeIndexFile);
    const std::int64_t outside = 1 << 30;
    // The final 8 bytes of the index are the position stored in its last entry, the one for
    // 1008940, the highest code in the list. 1 << 30 is 1073741824, far beyond the end of an
    // office.dat holding five offices.
    std::memcpy(index.data() + index.size() - 8, &outside, sizeof outside);
    writeFile(dir / kOfficeIndexFile, index);
    EXPECT_THROW(FindOffices(dir.path(), 1008940), StoreError);
    // The set still opens with the bad entry in it; the error is due when that entry is followed,
    // not before.
    const OpenSet set(dir.path(), OpenSet::Lookup);
    // Forty lookups of an undamaged code bring the set to its search in memory, so the bad entry
    // is then met on that path. The FindOffices() call above met it on the path of a single
    // lookup.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(names(set.offices(640941)), std::vector<std::string> { sj("旭ケ丘病院") });
    // A try block instead of EXPECT_THROW, because the message is checked too: it has to say that
    // the position is out of range.
    try {
        set.offices(1008940);
        ADD_FAILURE() << "no error";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("範囲外"), std::string::npos) << e.what();
    }
}

// Hundreds of offices in runs of three of one code, so that runs straddle
// every point where a lookup of many codes splits the index: each code and the
// codes between them answer as one lookup at a time does.
TEST(OfficeLookup, ManyCodesOfALongListAnswerAsOneAtATime)
{
    TempDir dir;
    ASSERT_IMPORTS(dir, joinRows(smallList()));
    std::vector<OfficeRow> rows;
    // i / 3 gives three neighbouring rows one code: rows 0 to 2 get 1000000, rows 3 to 5 get
    // 1000010, and rows 399 to 401 get 1001330. That makes 134 codes, ten apart.
    for (int i = 0; i < 402; ++i) {
        OfficeRow r;
        r.zip = std::to_string(1000000 + (i / 3) * 10);
        r.name = "事業所" + std::to_string(i);
        rows.push_back(r);
    }
    std::string reason;
    ASSERT_TRUE(importOffices(dir, joinOfficeRows(rows), &reason)) << reason;
    // Codes outside the list: 999999 is one below its first code, 0 and 2000000 are far from it on
    // either side. The loop below adds each code of the list and the unused one right after it,
    // such as 1000000 and 1000001.
    std::vector<std::int32_t> codes { 0, 999999, 2000000 };
    for (int k = 0; k < 134; ++k)
        codes.insert(codes.end(), { 1000000 + k * 10, 1000000 + k * 10 + 1 });
    const OpenSet set(dir.path(), OpenSet::Lookup);
    for (const std::int32_t code : codes) {
        SCOPED_TRACE(code);
        const auto expected = lines(FindOffices(dir.path(), code));
        // The count is worked out from the code, so two lookups that are wrong in the same way do
        // not pass as equal. 1000010 gives 3 and 1000011 gives 0; the range test is needed because
        // 0 and 2000000 also end in 0.
        EXPECT_EQ(expected.size(), code % 10 == 0 && code >= 1000000 && code < 2000000 ? 3u : 0u);
        EXPECT_EQ(lines(set.offices(code)), expected);
    }
}

// A folder without office files is a normal state: readers answer with nothing and do not throw. A
// folder with just one of the two files is an error instead, as MixedOrDamagedSetIsReported
// checks.
TEST(OfficeLookup, FolderWithoutOfficesFindsNothing)
{
    TempDir dir;
    ASSERT_IMPORTS(dir, joinRows(smallList()));
    EXPECT_FALSE(CheckOfficeSet(dir.path()).present);
    EXPECT_TRUE(FindOffices(dir.path(), 1008940).empty());
    EXPECT_TRUE(looseHits(dir.path(), "財務").empty());
}

// Unquoted fields, LF alone, no break after the last line, a quote inside a
// quoted field: the same offices.
TEST(OfficeImport, ListFormsReadTheSame)
{
    auto rows = smallOfficeList();
    TempDir quoted;
    ASSERT_TRUE(importOffices(quoted, joinOfficeRows(rows)));
    const auto expected = lines(FindOffices(quoted.path(), 1008799));

    for (auto& r : rows)
        r.quoted = false;
    struct Case {
        const char* name;
        std::string text;
    };
    std::string noLastBreak = joinOfficeRows(rows);
    // Drops the two bytes of the final CR LF, so the last line ends with the file.
    noLastBreak.resize(noLastBreak.size() - 2);
    const Case cases[] = {
        { "unquoted", joinOfficeRows(rows) },
        { "LF", joinOfficeRows(rows, "\n") },
        { "no break after the last line", noLastBreak },
        { "Ctrl+Z after the last line", joinOfficeRows(rows) + "\x1A" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string reason;
        ASSERT_TRUE(importOffices(dir, c.text, &reason)) << reason;
        EXPECT_EQ(CheckOfficeSet(dir.path()).offices, 5);
        EXPECT_EQ(lines(FindOffices(dir.path(), 1008799)), expected);
    }

    TempDir dir;
    // In the list the name reads \"\"\"大和\"\"商会\": the outer quotes enclose the field and each
    // doubled quote inside stands for one, which leaves \"大和\"商会.
    const std::string line = "13101,\"ﾔﾏﾄ\",\"\"\"大和\"\"商会\",\"東京都\",\"千代田区\",\"霞が関\",\"\",\"1008940\","
                             "\"100\",\"銀座\",0,0,0\r\n";
    ASSERT_TRUE(importOffices(dir, sj(line)));
    EXPECT_EQ(FindOffices(dir.path(), 1008940).at(0)[OfficeRecord::Name], sj("\"大和\"商会"));
}

// A broken list is refused with its line number; the office set that was
// there stays byte for byte, and nothing is left beside it.
TEST_F(Offices, BrokenListIsRefusedAndTheOldSetStays)
{
    auto listWith = [](const std::string& badLine) {
        const auto rows = smallOfficeList();
        return rows[0].line() + "\r\n" + rows[1].line() + "\r\n" + badLine + "\r\n" + rows[2].line() + "\r\n";
    };
    OfficeRow ok;
    auto withZip = [&](const char* zip) {
        OfficeRow r = ok;
        r.zip = zip;
        return r.line();
    };
    OfficeRow kind2 = ok;
    kind2.kind = "2";
    // Takes a pointer to a member, so one helper can spoil any text field of an otherwise good row
    // and the refusal can come from that field alone.
    auto with = [&](std::string OfficeRow::*field, const char* value) {
        OfficeRow r = ok;
        r.*field = value;
        return r.line();
    };
    const std::string good = ok.line();
    // A line has 13 fields, so cutting at the last comma leaves 12, and an empty line counts as
    // one empty field. The NUL case gives its length because a plain literal would end at the NUL;
    // its 10 bytes stop before the closing quote, yet the reason is the encoding, so bytes are
    // judged before quotes.
    const struct {
        const char* name;
        std::string text;
        const char* says;
    } cases[] = {
        { "12 fields", good.substr(0, good.rfind(',')), "項目の数が 12 個" },
        { "14 fields", good + ",0", "項目の数が 14 個" },
        { "a national line", row("01101", "0600000", "北海道", "札幌市中央区", "町").line(), "項目の数が 15 個" },
        { "an empty line", "", "項目の数が 1 個" },
        { "six digits", withZip("100894"), "7 桁の数字ではありません" },
        { "eight digits", withZip("10089401"), "7 桁の数字ではありません" },
        { "a letter", withZip("10O8940"), "7 桁の数字ではありません" },
        { "a hyphen", withZip("100-894"), "7 桁の数字ではありません" },
        { "kind 2", kind2.line(), "種別" },
        { "a municipality code of four digits", with(&OfficeRow::city, "1310"), "5 桁の数字ではありません" },
        { "a municipality code of six digits", with(&OfficeRow::city, "131010"), "5 桁の数字ではありません" },
        { "a municipality code with a letter", with(&OfficeRow::city, "1310A"), "5 桁の数字ではありません" },
        { "prefecture 00", with(&OfficeRow::city, "00101"), "01 から 47" },
        { "prefecture 48", with(&OfficeRow::city, "48101"), "01 から 47" },
        { "several 4", with(&OfficeRow::several, "4"), "複数番号" },
        { "several empty", with(&OfficeRow::several, ""), "複数番号" },
        { "change code empty", with(&OfficeRow::change, ""), "修正コード" },
        { "change code a letter", with(&OfficeRow::change, "x"), "修正コード" },
        { "change code two digits", with(&OfficeRow::change, "10"), "修正コード" },
        { "a line in UTF-8", Cp932ToUtf8(good), "UTF-8 の行です" },
        { "a byte that is no character", good + "\xFF", "シフト JIS" },
        { "a lead byte without its pair", "13101,\"\x81\",\"x\"", "シフト JIS" },
        { "an unassigned pair", "13101,\"\x85\x40\"", "シフト JIS" },
        { "a NUL byte", std::string("13101,\"a\0b\"", 10), "シフト JIS" },
        { "an unclosed quote", sj("13101,\"ｻﾞｲﾑ"), "閉じられていません" },
        { "text after a quote", sj("13101,\"ｻﾞｲﾑ\"x,1"), "余分な文字" },
    };
    // The cases share one folder without setting it up again, so each refusal also has to leave
    // the set fit for the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_FALSE(importOffices(dir, listWith(c.text), &reason));
        EXPECT_NE(reason.find("3 行目"), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
        EXPECT_EQ(officeFiles(dir.path()), offices);
        EXPECT_EQ(snapshotDataFiles(dir.path()), national);
        EXPECT_EQ(listFolder(dir.path()), namesBefore);
    }
}

// What is not an office list in one of its forms, as a whole: refused with
// the line and the reason, the office set that was there byte for byte.
TEST_F(Offices, WhatIsNoOfficeListIsRefused)
{
    auto rows = smallOfficeList();
    OfficeRow lastRow = rows.back();
    rows.pop_back();
    const std::string allButLast = joinOfficeRows(rows);
    const std::string quoted = lastRow.line();
    // Without quotes, a cut inside a field leaves no open quote to give it away. The + 2 in the
    // first cut keeps one two-byte character of the town, so the text ends on a whole character
    // and is still recognised as cut off.
    lastRow.quoted = false;
    const std::string unquoted = lastRow.line();
    std::string lacking = Cp932ToUtf8(smallOfficeList()[0].line());
    // Done on the UTF-8 text, because 𠮷 has no place in code page 932 and could not be written in
    // the other form. The line is good UTF-8 and fails when it is converted.
    lacking.replace(lacking.find("財務省"), std::strlen("財務省"), "𠮷野家");
    const struct {
        const char* name;
        std::string text;
        const char* line;
        const char* says;
    } cases[] = {
        { "the national list", joinRows(smallList()), "1 行目", "KEN_ALL.CSV" },
        { "cut in the middle of a field", allButLast + unquoted.substr(0, unquoted.find(sj("丸の内")) + 2), "5 行目",
            "途中で切れています" },
        { "cut after a comma", allButLast + unquoted.substr(0, unquoted.rfind(',') + 1), "5 行目",
            "途中で切れています" },
        { "cut inside a quoted field", allButLast + quoted.substr(0, quoted.find(sj("株式"))), "5 行目",
            "途中で切れています" },
        { "cut after a quoted field", allButLast + quoted.substr(0, quoted.find(",\"" + sj("東京都"))), "5 行目",
            "途中で切れています" },
        { "UTF-8 with a line of code page 932", Cp932ToUtf8(allButLast) + quoted + "\r\n", "5 行目",
            "UTF-8 として読めない" },
        { "UTF-8 with a character code page 932 lacks", Cp932ToUtf8(allButLast) + lacking + "\r\n", "5 行目",
            "シフト JIS（コードページ 932）にない文字" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_FALSE(importOffices(dir, c.text, &reason));
        EXPECT_TRUE(reason.starts_with(c.line)) << reason;
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
        EXPECT_EQ(officeFiles(dir.path()), offices);
        EXPECT_EQ(snapshotDataFiles(dir.path()), national);
        EXPECT_EQ(listFolder(dir.path()), namesBefore);
    }
}

// The office list saved as UTF-8, with or without a byte order mark, is
// stored as the code page 932 list is: the same bytes but for the stamp
// every import makes anew.
TEST(OfficeImport, Utf8ListIsStoredAsCodePage932)
{
    auto rows = smallOfficeList();
    rows[1].block = "１丁目～２丁目－３"; // characters whose Unicode form differs between converters
    // The encoding is told by the first line with other than ASCII text.
    rows.insert(rows.begin(),
        OfficeRow { .kana = "IBM", .name = "IBM", .pref = "Tokyo", .cityName = "", .town = "", .block = "" });
    const std::string cp932 = joinOfficeRows(rows);
    // Imports into a fresh folder and returns the office files in a form that can be compared. The
    // list file gets a fixed date because the set keeps the list's date, which would otherwise
    // differ from run to run.
    const auto stored = [](const std::string& text) {
        TempDir dir;
        writeFile(dir / "JIGYOSYO.CSV", text);
        fs::last_write_time(dir / "JIGYOSYO.CSV", fs::file_time_type(std::chrono::hours(480000)));
        std::string reason;
        EXPECT_TRUE(ImportJigyosyo(dir / "JIGYOSYO.CSV", dir.path(), &reason)) << reason;
        auto files = officeFiles(dir.path());
        // Bytes 8 to 15 hold the stamp, new with each import, so they are zeroed in both files. A
        // file under 16 bytes is left as it is, which keeps the fill inside the string.
        for (auto& [name, bytes] : files)
            if (bytes.size() >= 16) std::fill_n(bytes.begin() + 8, 8, '\0');
        return files;
    };
    const auto expected = stored(cp932);
    // Makes sure the reference really holds an office name in code page 932; without this, imports
    // that all stored nothing useful would compare as equal.
    ASSERT_EQ(expected.at(kOfficeFile).find(sj("財務省")) != std::string::npos, true);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        { "UTF-8", Cp932ToUtf8(cp932) },
        { "UTF-8 with a byte order mark", "\xEF\xBB\xBF" + Cp932ToUtf8(cp932) },
        { "UTF-8 with LF alone", Cp932ToUtf8(joinOfficeRows(rows, "\n")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stored(c.text), expected);
    }
}

TEST_F(Offices, OutsideInputIsBounded)
{
    ::alarm(60);
    struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* says;
    } const cases[] = {
        { "an empty file", [](const fs::path& p) { writeFile(p, ""); }, "行がありません" },
        { "a line beyond the bound",
            [](const fs::path& p) { writeFile(p, smallOfficeList()[0].line() + "\r\n" + std::string(2 << 20, 'a')); },
            "2 行目: 行が長すぎます" },
        { "a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
            "通常のファイルではありません" },
        { "a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "通常のファイルではありません" },
        { "a folder", [](const fs::path& p) { fs::create_directory(p); }, "フォルダーです" },
        { "no file", [](const fs::path&) {}, "見つかりません" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The input gets a folder of its own, so the odd files made here do not show up in the
        // listing of the data folder.
        TempDir in;
        c.make(in / "JIGYOSYO.CSV");
        std::string reason;
        EXPECT_FALSE(ImportJigyosyo(in / "JIGYOSYO.CSV", dir.path(), &reason));
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
        EXPECT_EQ(officeFiles(dir.path()), offices);
        EXPECT_EQ(listFolder(dir.path()), namesBefore);
    }
    ::alarm(0);
}

// --- The office set's own safety -----------------------------------------------------

// A second list to import over the first.
std::string otherOffices()
{
    // Its code is not in smallOfficeList(), and 1008940 is not in this one. A lookup of 1008940
    // therefore tells which of the two sets answered.
    return joinOfficeRows({ OfficeRow { .name = "国税庁", .zip = "1008978" } });
}

// The points at which an import can be stopped, in the order journal, backups, renames, end of the
// renames. The file name is empty for steps not tied to one file. Both the failure test and the
// kill test go through this table, so a step added here is covered by both.
const std::vector<std::pair<SetStep, const char*>>& officeSteps()
{
    static const std::vector<std::pair<SetStep, const char*>> steps {
        { SetStep::Journal, "" },
        { SetStep::Backup, kOfficeFile },
        { SetStep::Backup, kOfficeIndexFile },
        { SetStep::Rename, kOfficeFile },
        { SetStep::Rename, kOfficeIndexFile },
        { SetStep::Renamed, "" },
    };
    return steps;
}

TEST_F(Offices, FailureAtAnyStepLeavesTheOldOffices)
{
    for (const auto& [step, file] : officeSteps()) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(step) << " " << file);
        // The step and file are set before the hook is installed, since failAtStep reads them when
        // the import calls it.
        hookStep = step;
        hookFile = file;
        storedetail::setStepHook = failAtStep;
        std::string reason;
        EXPECT_FALSE(importOffices(dir, otherOffices(), &reason));
        // Cleared at once, so that nothing after this point in the round runs with the failure
        // still armed.
        storedetail::setStepHook = nullptr;
        EXPECT_NE(reason.find("元のまま"), std::string::npos) << reason;
        EXPECT_EQ(officeFiles(dir.path()), offices);
        EXPECT_EQ(snapshotDataFiles(dir.path()), national);
        EXPECT_EQ(listFolder(dir.path()), namesBefore);
    }
}

// A run killed halfway leaves a mixed set (or, where hard links are refused,
// files moved aside): every reader repairs it first and answers from the old
// set, as the repair at the next start or import would.
TEST_F(Offices, RunKilledAtAnyStepIsRepairedByReaders)
{
    TempDir in;
    writeFile(in / "JIGYOSYO.CSV", otherOffices());
    // The readers return one common type so they can share a loop. The info reader turns its count
    // into that many \"x\" strings: 5 offices give five of them.
    const std::vector<std::pair<const char*, std::function<std::vector<std::string>()>>> readers {
        { "lookup", [&] { return names(FindOffices(dir.path(), 1008940)); } },
        { "loose search", [&] { return looseHits(dir.path(), "財務"); } },
        { "info", [&] { return std::vector<std::string>(CheckOfficeSet(dir.path()).offices, "x"); } },
    };
    // Taken from the intact set before the first kill, as the answers each reader has to give
    // again after its repair.
    std::map<std::string, std::vector<std::string>> answers;
    for (const auto& [name, read] : readers)
        answers[name] = read();
    for (const auto& [step, file] : officeSteps()) {
        for (const auto& [name, read] : readers) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(step) << " " << file << " " << name);
            // Six steps times three readers make 18 killed runs, each repaired by one reader
            // alone. The run must really have died at the step, or the new set would be in place.
            // Even a kill at Renamed, after both renames, has to end with the old set, so the
            // import is not final at that point.
            ASSERT_TRUE(killedAtStep(step, file, [&] { ImportJigyosyo(in / "JIGYOSYO.CSV", dir.path()); }));
            // The reader goes first because it is what repairs the folder; the file comparisons
            // below read the bytes as they are.
            EXPECT_EQ(read(), answers[name]);
            EXPECT_EQ(officeFiles(dir.path()), offices);
            EXPECT_EQ(snapshotDataFiles(dir.path()), national);
            EXPECT_EQ(listFolder(dir.path()), namesBefore);
        }
    }
}

// A reader meeting an office import that is replacing the set waits for it.
TEST_F(Offices, ReaderWaitsForARunningOfficeImport)
{
    TempDir in;
    writeFile(in / "JIGYOSYO.CSV", otherOffices());
    // Leaves a half-replaced set, so the reader has to make a repair and cannot just read past the
    // lock.
    ASSERT_TRUE(
        killedAtStep(SetStep::Rename, kOfficeIndexFile, [&] { ImportJigyosyo(in / "JIGYOSYO.CSV", dir.path()); }));
    // The lock stands in for the running import and is taken once the killed run is over. A
    // unique_ptr lets the other thread release it with reset() while the reader is waiting.
    auto running = std::make_unique<storedetail::FolderLock>(dir.path());
    std::thread finish([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        running.reset();
    });
    std::vector<std::string> found;
    // A check that does not leave the test, so join() is reached even if the lookup throws;
    // destroying a thread that is still joinable would end the process.
    EXPECT_NO_THROW(found = names(FindOffices(dir.path(), 1008940)));
    finish.join();
    EXPECT_EQ(found, std::vector<std::string> { sj("財務省") });
    EXPECT_EQ(officeFiles(dir.path()), offices);
}

TEST_F(Offices, MixedOrDamagedSetIsReported)
{
    TempDir other;
    // The same list imported a second time gives files with the same offices but another stamp.
    // Swapping in one of them tests the pairing of the two files, not their contents.
    ASSERT_TRUE(importOffices(other, joinOfficeRows(smallOfficeList())));
    const auto same = officeFiles(other.path());
    const struct {
        const char* name;
        std::function<void()> make;
        const char* says;
    } cases[] = {
        { "index of another import of the same list",
            [&] { writeFile(dir / kOfficeIndexFile, same.at(kOfficeIndexFile)); }, "組が揃っていません" },
        { "office.dat of another import", [&] { writeFile(dir / kOfficeFile, same.at(kOfficeFile)); },
            "組が揃っていません" },
        { "no index", [&] { fs::remove(dir / kOfficeIndexFile); }, "office.dat だけがあります" },
        { "no office.dat", [&] { fs::remove(dir / kOfficeFile); }, "officeindex.dat だけがあります" },
        { "a short index",
            [&] {
                // Cuts 16 bytes off the end of the index while its beginning, stamp included,
                // stays as it was, so the length has to give the damage away.
                writeFile(dir / kOfficeIndexFile,
                    offices.at(kOfficeIndexFile).substr(0, offices.at(kOfficeIndexFile).size() - 16));
            },
            "壊れています" },
        { "a foreign file", [&] { writeFile(dir / kOfficeFile, std::string(64, 'x')); }, "壊れています" },
        { "a FIFO",
            [&] {
                // mkfifo() fails if the name exists, so the good file has to go first.
                fs::remove(dir / kOfficeFile);
                ASSERT_EQ(::mkfifo((dir / kOfficeFile).c_str(), 0600), 0);
            },
            "通常のファイルではありません" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both good files are written back before each case, so its damage is the only one
        // present.
        for (const auto& [name, bytes] : offices)
            writeFile(dir / name, bytes);
        c.make();
        for (const auto& read : std::vector<std::function<void()>> {
                 [&] { CheckOfficeSet(dir.path()); },
                 [&] { FindOffices(dir.path(), 1008940); },
                 [&] { looseHits(dir.path(), "財務"); },
             }) {
            try {
                read();
                ADD_FAILURE() << "no error";
            } catch (const StoreError& e) {
                EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            }
        }
        // A FIFO must not stay under this name: opening one for writing waits for a reader, which
        // would stall a later writeFile().
        fs::remove(dir / kOfficeFile);
    }
}

// --- Telling the two lists apart ------------------------------------------------------

TEST(DetectListKind, ByTheFieldsOfTheFirstLine)
{
    // An unquoted reading with a space in it, to show that a space inside a field does not change
    // what the line is taken for.
    OfficeRow spaced { .kana = "ｻﾞｲﾑ ｼｮｳ", .quoted = false };
    const struct {
        const char* name;
        std::string text;
        ListKind kind;
    } cases[] = {
        { "national", joinRows(smallList()), ListKind::National },
        { "offices", joinOfficeRows(smallOfficeList()), ListKind::Office },
        { "offices unquoted with a space", spaced.line() + "\r\n", ListKind::Office },
        { "three fields", "a,b,c\r\n", ListKind::Other },
        { "empty", "", ListKind::Other },
        { "binary", std::string("PK\x03\x04\0\0", 6), ListKind::Other },
    };
    // The file is called list.csv in each case, so the answer can come from the contents alone.
    // The binary sample gives its length of 6 because it holds NUL bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "list.csv", c.text);
        EXPECT_EQ(DetectListKind(dir / "list.csv"), c.kind);
    }
    // A file that is not there counts as Other and raises no error.
    TempDir dir;
    EXPECT_EQ(DetectListKind(dir / "missing.csv"), ListKind::Other);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(DetectListKind(dir / "fifo"), ListKind::Other) << "not opened for a read that would block";
}

// --- The loose search -------------------------------------------------------------------

TEST_F(Offices, LooseSearchFindsNamesAndReadings)
{
    // A hit is the seven-digit code with its leading zeros, a comma, then the same text that
    // line() gives.
    const std::string zaimu = "1008940," + sj("東京都千代田区霞が関３丁目１－１　財務省");
    const std::string yamato = "1008799," + sj("東京都千代田区丸の内１丁目　株式会社大和");
    const std::string aozora = "1008799," + sj("東京都千代田区丸の内２丁目　株式会社青空");
    const struct {
        const char* text;
        std::vector<std::string> hits;
    } cases[] = {
        { "財務", { zaimu } },
        { "ざいむ", { zaimu } }, // the reading, in hiragana
        { "ｻﾞｲﾑ", { zaimu } },
        { "株式会社", { yamato, aozora } }, // list order
        { "かぶしき", { yamato, aozora } },
        { "霞が関", {} }, // the address is not the name
        { "", {} },
        // Romaji reads the readings, long vowels as romaji writes them; the list's kana are all large.
        { "zaimusho", { zaimu } },
        { "zaimushou", { zaimu } },
        { "ZAIMU", { zaimu } },
        { "kabushikigaisha", { yamato, aozora } },
        { "kitagawashoji", { "0010099," + sj("北海道札幌市北区北十条西　北川商事") } },
        { "asahigaokabyoin", { "0640941," + sj("北海道札幌市中央区旭ケ丘５丁目　旭ケ丘病院") } },
        // A code typed lists the offices with it.
        { "1008940", { zaimu } },
        { "100-8940", { zaimu } },
        { "〒１００－８９４０", { zaimu } },
        { "1008799", { yamato, aozora } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looseHits(dir.path(), c.text), c.hits);
    }
    // The first prefecture of the national set, used as a filter: 財務 matches an office in Tokyo
    // and is left out, while 北川 matches one in Hokkaido and stays.
    const auto hokkaido = ReadPrefectures(dir / kPrefectureFile).at(0);
    EXPECT_TRUE(looseHits(dir.path(), "財務", { hokkaido }).empty()) << "only the chosen prefectures";
    EXPECT_EQ(looseHits(dir.path(), "北川", { hokkaido }),
        std::vector<std::string> { "0010099," + sj("北海道札幌市北区北十条西　北川商事") });
}

// The list's date is the list file's, as for the national list.
TEST(OfficeImport, KeepsTheListsDate)
{
    using namespace std::chrono;
    TempDir dir;
    writeFile(dir / "JIGYOSYO.CSV", joinOfficeRows(smallOfficeList()));
    // Noon UTC: the same date in every time zone the machine may be set to.
    fs::last_write_time(
        dir / "JIGYOSYO.CSV", file_clock::from_sys(sys_seconds(sys_days(2026y / 11 / 28)) + seconds(12h)));
    std::string reason;
    // Calls the import directly, because importOffices() would write the file again and so replace
    // the date just set.
    ASSERT_TRUE(ImportJigyosyo(dir / "JIGYOSYO.CSV", dir.path(), &reason)) << reason;
    const OfficeSetInfo info = CheckOfficeSet(dir.path());
    EXPECT_EQ(info.offices, 5);
    EXPECT_EQ(info.listDate, std::optional<year_month_day>(2026y / 11 / 28));
}

// --- As large as the real list ----------------------------------------------------------

TEST(OfficeImport, ListOf22000Offices)
{
    TempDir dir;
    std::string reason;
    ASSERT_TRUE(importOffices(dir, generatedOfficeList(22000), &reason)) << reason;
    EXPECT_EQ(CheckOfficeSet(dir.path()).offices, 22000);
    for (const std::size_t i : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 12345 }, std::size_t { 21999 } }) {
        SCOPED_TRACE(i);
        // Must be the same formula that generatedOfficeList() uses. Index 0 gives 10000, 1 gives
        // 17919 and 12345 gives 7950055. 7919 is prime and does not divide 9980000, so 22000
        // indexes give 22000 different codes and each lookup finds exactly one office.
        const std::int32_t code = static_cast<std::int32_t>(10000 + (i * 7919) % 9980000);
        const auto found = FindOffices(dir.path(), code);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0][OfficeRecord::Kana], sj("ｼﾞｷﾞｮｳｼｮ") + std::to_string(i));
    }
    // The numbers run to 21999 and have at most five digits, so 12345 after the word fits a single
    // office. The search text is full-width, while the stored reading has half-width kana and
    // ASCII digits.
    EXPECT_EQ(looseHits(dir.path(), "ジギョウショ１２３４５").size(), 1u);
}

} // namespace
