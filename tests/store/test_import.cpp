// The importer's line rules, its grouping of prefectures and cities, the
// continuation of long town names, and its failures leaving old data intact.
#include "StoreTestSupport.h"

#include "files/FullReadings.h"
#include "files/WholeNames.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kivonatest;
using namespace storetest;

namespace {

// Town records have no header: record 0 is the first town, and a town's number is its position in
// the file.
std::vector<TTownRec> towns(const TempDir& dir)
{
    return rawRecords<TTownRec>(dir / kTownFile);
}
// Record 0 is a summary, not a city. Real cities start at index 1, so the vector holds one record
// more than the list has cities.
std::vector<TCityRec> cities(const TempDir& dir)
{
    return rawRecords<TCityRec>(dir / kCityFile);
}
std::vector<TPrefectureRec> prefectures(const TempDir& dir)
{
    return rawRecords<TPrefectureRec>(dir / kPrefectureFile);
}
// Entry 0 is a header with postal code 0 and the number of towns. The sorted entries start at
// index 1.
std::vector<TZipIndexRec> zipIndex(const TempDir& dir)
{
    return rawRecords<TZipIndexRec>(dir / kZipIndexFile);
}

// Names are stored as code page 932 bytes. They are converted here so that tests can compare them
// with the UTF-8 literals of this source.
std::vector<std::string> townNames(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& t : towns(dir))
        names.push_back(Cp932ToUtf8(t.Name.view()));
    return names;
}

// Rows A and B share a city, and row C opens a second city in the same prefecture. Tests that
// count cities or runs depend on this.
Row rowA()
{
    return row("01101", "0600000", "北海道", "札幌市中央区", "甲町");
}
Row rowB()
{
    return row("01101", "0600001", "北海道", "札幌市中央区", "乙町");
}
Row rowC()
{
    return row("01102", "0010000", "北海道", "札幌市北区", "丙町");
}

// The text is the complete input in code page 932 bytes, line breaks included. The expected names
// are UTF-8.
struct LineCase {
    const char* name;
    std::string text;
    std::vector<std::string> expectedTowns;
};

// How lines end and where the input stops.
TEST(ImportLines, LineEndsAndEndOfInput)
{
    // line() gives a row without a line break, so each case decides how its lines end.
    const std::string a = rowA().line(), b = rowB().line(), c = rowC().line();
    const std::vector<LineCase> cases {
        { "CR LF", a + "\r\n" + b + "\r\n" + c + "\r\n", { "甲町", "乙町", "丙町" } },
        { "LF only", a + "\n" + b + "\n" + c + "\n", { "甲町", "乙町", "丙町" } },
        { "no final break", a + "\r\n" + b + "\r\n" + c, { "甲町", "乙町", "丙町" } },
        // A lone CR is dropped and does not end the line: the rows run together
        // into one line of which the first 15 fields count.
        { "lone CR joins rows", a + "\r" + b + "\r" + c + "\r", { "甲町" } },
        { "lone CR inside a field is dropped",
            a.substr(0, a.find(sj("甲町"))) + "\r" + a.substr(a.find(sj("甲町"))) + "\r\n", { "甲町" } },
        { "Ctrl+Z at a line start ends the input", a + "\r\n" + b + "\r\n\x1A" + c + "\r\n", { "甲町", "乙町" } },
        { "Ctrl+Z as the last byte", a + "\r\n" + b + "\r\n\x1A", { "甲町", "乙町" } },
        { "empty last line repeats the previous fields", a + "\r\n" + b + "\r\n\r\n", { "甲町", "乙町", "乙町" } },
        { "blank line in the middle repeats the line before", a + "\r\n\r\n" + c + "\r\n", { "甲町", "甲町", "丙町" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so files written by the case before cannot satisfy the
        // checks.
        TempDir dir;
        ASSERT_IMPORTS(dir, c.text);
        EXPECT_EQ(townNames(dir), c.expectedTowns);
        const auto recs = towns(dir);
        for (std::size_t i = 0; i < recs.size(); ++i)
            EXPECT_EQ(recs[i].No, static_cast<std::int32_t>(i));
        // One index entry per town plus the header entry. Repeated towns count too.
        EXPECT_EQ(zipIndex(dir).size(), recs.size() + 1);
    }
}

TEST(ImportLines, LfAndCrLfWriteTheSameFiles)
{
    const auto rows = smallList();
    TempDir crlf, lf;
    ASSERT_IMPORTS(crlf, joinRows(rows, "\r\n"));
    ASSERT_IMPORTS(lf, joinRows(rows, "\n"));
    EXPECT_EQ(snapshotDataFiles(crlf.path()), snapshotDataFiles(lf.path()));
}

TEST(ImportLines, RepeatedLineStaysInItsCity)
{
    TempDir dir;
    // The last CR LF ends a blank line, which stands for row B once more. That makes three towns
    // but still one city, so the city file holds two records: the summary and the city.
    ASSERT_IMPORTS(dir, rowA().line() + "\r\n" + rowB().line() + "\r\n\r\n");
    const auto c = cities(dir);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1].FirstTown, 0);
    EXPECT_EQ(c[1].TownCount, 3);
    const auto t = towns(dir);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2].Zip, 600001);
}

// A short line keeps the fields it does not reach from the line before.
TEST(ImportLines, FieldsAreNotClearedForShorterLines)
{
    TempDir dir;
    // Only the municipality code, the old postal code and the postal code are given. Everything
    // from the fourth field on has to come from row A, while the postal code must be the new one.
    const std::string shortLine = "01101,\"060  \",\"0600002\"";
    ASSERT_IMPORTS(dir, rowA().line() + "\r\n" + shortLine + "\r\n");
    const auto t = towns(dir);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].Zip, 600002);
    EXPECT_EQ(t[1].Name.str(), sj("甲町"));
    EXPECT_EQ(t[1].CityName.str(), sj("札幌市中央区"));
    EXPECT_EQ(t[1].PrefName.str(), sj("北海道"));
    EXPECT_EQ(t[1].Kana.str(), sj("ｱｻﾋｶﾞｵｶ"));
}

TEST(ImportLines, ExtraFieldsAreIgnored)
{
    TempDir dir;
    // Fields past the fifteenth are dropped with their line. Row B follows to show that they do
    // not spill into the next one.
    ASSERT_IMPORTS(dir, rowA().line() + ",\"x\",\"y\"\r\n" + rowB().line() + "\r\n");
    EXPECT_EQ(townNames(dir), (std::vector<std::string> { "甲町", "乙町" }));
}

TEST(ImportLines, VeryLongLine)
{
    TempDir dir;
    Row r = rowA();
    // The name is far beyond its 60-byte field but the line is well under the 1 MiB cap, so the
    // name is cut and the line accepted. Row B shows that reading resumes at the right place.
    r.town = std::string(100000, 'x');
    ASSERT_IMPORTS(dir, r.line() + "\r\n" + rowB().line() + "\r\n");
    const auto t = towns(dir);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].Name.str(), std::string(60, 'x'));
    EXPECT_EQ(t[1].Name.str(), sj("乙町"));
}

TEST(ImportGrouping, PrefecturesAndCities)
{
    TempDir dir;
    ASSERT_IMPORTS(dir, joinRows(smallList()));

    // FirstCity is an index into the city file, where 0 is the summary. The first prefecture
    // therefore starts at 1 and, with three cities, the second starts at 1 + 3 = 4.
    const auto p = prefectures(dir);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].Code, 1);
    EXPECT_EQ(p[0].Name.str(), sj("北海道"));
    EXPECT_EQ(p[0].FirstCity, 1);
    EXPECT_EQ(p[0].CityCount, 3);
    EXPECT_EQ(p[1].Code, 2);
    EXPECT_EQ(p[1].Name.str(), sj("青森県"));
    EXPECT_EQ(p[1].FirstCity, 4);
    EXPECT_EQ(p[1].CityCount, 1);

    const auto c = cities(dir);
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].Code, 0);
    EXPECT_EQ(c[0].FirstTown, 8) << "summary: number of towns";
    EXPECT_EQ(c[0].TownCount, 4) << "summary: number of cities";
    struct Expected {
        std::int32_t code;
        const char* name;
        std::int32_t first, count;
    };
    // Town runs count from 0 and follow each other without gaps: each start is the previous start
    // plus its count, 0, 0 + 2 = 2, 2 + 3 = 5, 5 + 1 = 6. The last run ends at 6 + 2 = 8, the
    // number of towns in the summary.
    const std::vector<Expected> expected { { 1101, "札幌市中央区", 0, 2 }, { 1102, "札幌市北区", 2, 3 },
        { 1103, "札幌市東区", 5, 1 }, { 2201, "青森市", 6, 2 } };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(c[i + 1].Code, expected[i].code);
        EXPECT_EQ(c[i + 1].Name.str(), sj(expected[i].name));
        EXPECT_EQ(c[i + 1].Kana.str(), sj("ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ"));
        EXPECT_EQ(c[i + 1].FirstTown, expected[i].first);
        EXPECT_EQ(c[i + 1].TownCount, expected[i].count);
    }
    // Every town lies in the run of exactly its own city.
    const auto t = towns(dir);
    for (std::size_t i = 1; i < c.size(); ++i) {
        // A run covers FirstTown up to, but not including, FirstTown + TownCount.
        for (std::int32_t k = c[i].FirstTown; k < c[i].FirstTown + c[i].TownCount; ++k) {
            EXPECT_EQ(t[k].CityName.str(), c[i].Name.str());
        }
    }
}

TEST(ImportGrouping, OneLineOneCityOnePrefecture)
{
    TempDir dir;
    // The only line has no line break, and no later row marks the end of its city or prefecture.
    // Both counts must still be complete when the input ends.
    ASSERT_IMPORTS(dir, rowA().line());
    const auto p = prefectures(dir);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].FirstCity, 1);
    EXPECT_EQ(p[0].CityCount, 1);
    const auto c = cities(dir);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].FirstTown, 1);
    EXPECT_EQ(c[0].TownCount, 1);
}

TEST(ImportGrouping, LastPrefectureWithSeveralCities)
{
    TempDir dir;
    // The last prefecture and its last city each hold two entries, and nothing follows to close
    // them. The cities are records 1, 2 and 3; the towns of record 3 are numbers 2 and 3.
    ASSERT_IMPORTS(dir,
        joinRows({ rowA(), row("02201", "0300000", "青森県", "青森市", "甲"),
            row("02202", "0360000", "青森県", "弘前市", "乙"), row("02202", "0360001", "青森県", "弘前市", "丙") }));
    const auto p = prefectures(dir);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].FirstCity, 2);
    EXPECT_EQ(p[1].CityCount, 2);
    const auto c = cities(dir);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[3].FirstTown, 2);
    EXPECT_EQ(c[3].TownCount, 2);
}

TEST(ImportIndex, SortedWithEqualCodesAdjacent)
{
    TempDir dir;
    // Unsorted on purpose, with 0600002 at positions 0, 2, 4, 8 and 9 and 0600001 at 1 and 6.
    // After sorting, the town numbers must read 7, 3, 1, 6, 0, 2, 4, 8, 9, 5.
    const std::vector<std::string> zips { "0600002", "0600001", "0600002", "0500000", "0600002", "9999999", "0600001",
        "0010000", "0600002", "0600002" };
    std::vector<Row> rows;
    for (const auto& z : zips)
        rows.push_back(row("01101", z, "北海道", "札幌市中央区", "町"));
    ASSERT_IMPORTS(dir, joinRows(rows));

    const auto index = zipIndex(dir);
    ASSERT_EQ(index.size(), zips.size() + 1);
    EXPECT_EQ(index[0].Zip, 0);
    EXPECT_EQ(index[0].TownNo, static_cast<std::int32_t>(zips.size()));
    // The order is checked pair by pair below. The two multisets show separately that no town is
    // lost, doubled or given another town's code.
    std::multiset<std::pair<std::int32_t, std::int32_t>> got, want;
    for (std::size_t i = 1; i < index.size(); ++i) {
        // Entry 0 is the header and takes no part in the sort order, so the first pair compared is
        // entries 1 and 2.
        if (i > 1) {
            EXPECT_LE(index[i - 1].Zip, index[i].Zip) << "entry " << i;
            // Equal codes keep the list's order, whatever the sort.
            if (index[i - 1].Zip == index[i].Zip) {
                EXPECT_LT(index[i - 1].TownNo, index[i].TownNo) << "entry " << i;
            }
        }
        got.insert({ index[i].Zip, index[i].TownNo });
    }
    for (std::size_t k = 0; k < zips.size(); ++k)
        want.insert({ std::stoi(zips[k]), static_cast<std::int32_t>(k) });
    EXPECT_EQ(got, want) << "one entry per town, pointing at it";
}

struct NameCase {
    const char* name;
    std::vector<std::string> pieces; // field 9 of consecutive lines
    std::vector<std::string> expected;
};

TEST(ImportTownNames, ContinuationOfLongNames)
{
    // A piece that opens a bracket without closing it gets a closing one, and the next line is
    // prefixed with the piece's text up to its first opening bracket. Only the line's own text
    // counts, not the joined name: in "three lines" the piece 西二、 has no bracket of its own, so
    // its name stays open and 西三） gets no prefix.
    const std::vector<NameCase> cases {
        { "two lines", { "大通（西一、", "西二）" }, { "大通（西一、）", "大通（西二）" } },
        { "three lines", { "大通（西一、", "西二、", "西三）" }, { "大通（西一、）", "大通（西二、", "西三）" } },
        { "complete brackets carry nothing", { "大通（西一）", "西二" }, { "大通（西一）", "西二" } },
        { "only the next line gets the prefix", { "大通（西一、", "西二）", "本町" },
            { "大通（西一、）", "大通（西二）", "本町" } },
        { "two openings: up to the first", { "大（通（西一、", "西二）" }, { "大（通（西一、）", "大（西二）" } },
        { "closing bracket alone does nothing", { "西一）", "本町" }, { "西一）", "本町" } },
        { "a new opening on the next line", { "甲（一、", "乙（二、", "丙）" },
            { "甲（一、）", "甲（乙（二、）", "乙（丙）" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> rows;
        for (const auto& piece : c.pieces)
            rows.push_back(row("01101", "0600000", "北海道", "札幌市中央区", piece));
        TempDir dir;
        ASSERT_IMPORTS(dir, joinRows(rows));
        EXPECT_EQ(townNames(dir), c.expected);
    }
}

TEST(ImportTownNames, ClosingBracketCutToTheField)
{
    const std::string open = sj("町（"); // 4 bytes
    const std::string close = sj("）"); // 0x81 0x6A
    const std::string a = sj("あ");
    // Builds an unclosed name of exactly the given length: two-byte characters as far as they fit,
    // then a "1" if the length is odd. For 59 that is 4 bytes, 27 characters of 2 bytes, and the
    // "1".
    auto nameOf = [&](std::size_t bytes) {
        std::string name = open;
        while (name.size() + 2 <= bytes)
            name += a;
        if (name.size() < bytes) name += "1";
        return name;
    };
    struct Case {
        std::size_t length;
        std::string expected;
    };
    // The field holds 60 bytes. At 58 the two-byte bracket just fits, at 59 only its first byte
    // does, at 60 there is no room for it, and at 61 the name itself loses its last byte.
    const std::vector<Case> cases {
        { 58, nameOf(58) + close },
        { 59, nameOf(59) + close.substr(0, 1) },
        { 60, nameOf(60) },
        { 61, nameOf(61).substr(0, 60) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        TempDir dir;
        Row r = rowA();
        std::string name = nameOf(c.length);
        ASSERT_EQ(name.size(), c.length);
        // Row holds UTF-8 and its line() gives code page 932, so the bytes are converted here and
        // back again when the line is built.
        r.town = Cp932ToUtf8(name);
        // Cp932ToUtf8 of a trailing "1" is exact; check the round trip.
        ASSERT_EQ(sj(r.town), name);
        ASSERT_IMPORTS(dir, r.line() + "\r\n");
        const auto t = towns(dir);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].Name.str(), c.expected);
    }
}

TEST(ImportTownNames, PrefixPlusNameIsCut)
{
    TempDir dir;
    Row first = rowA();
    first.town = std::string(30, 'x') + "（a、";
    Row second = rowB();
    second.town = std::string(40, 'y') + "）";
    ASSERT_IMPORTS(dir, joinRows({ first, second }));
    const auto t = towns(dir);
    ASSERT_EQ(t.size(), 2u);
    // The prefix is 30 + 2 = 32 bytes and the second name 40 + 2 = 42, together 74. The cut at 60
    // leaves the prefix and 28 of the y's.
    const std::string expected = (std::string(30, 'x') + sj("（") + std::string(40, 'y') + sj("）")).substr(0, 60);
    EXPECT_EQ(t[1].Name.str(), expected);
}

// --- Failures ------------------------------------------------------------------

// Old data in the output folder; every failing run must leave it exactly as it
// was, and leave no other file behind.
class ImportFailure : public ::testing::Test {
protected:
    // ASSERT_IMPORTS leaves its list in the output folder. It is removed before the listing is
    // taken, so the names on record are those of the data set alone.
    void SetUp() override
    {
        ASSERT_IMPORTS(out, joinRows(smallList()));
        fs::remove(out / "KEN_ALL.CSV");
        before = snapshotDataFiles(out.path());
        namesBefore = listFolder(out.path());
    }
    // Runs the import twice, first without a place for the reason and then with one. The folder is
    // compared after both, so a trace left by either run shows.
    void expectFailureLeftDataAlone(const fs::path& csv, const char* what)
    {
        SCOPED_TRACE(what);
        EXPECT_FALSE(ImportKenAll(csv, out.path(), nullptr)) << "a null reason is allowed";
        std::string reason;
        EXPECT_FALSE(ImportKenAll(csv, out.path(), &reason));
        EXPECT_FALSE(reason.empty()) << "a failure must say why";
        EXPECT_EQ(listFolder(out.path()), namesBefore) << "no temporary file may stay behind";
        EXPECT_EQ(snapshotDataFiles(out.path()), before);
    }
    // The list goes into a folder of its own, so writing it never changes the listing of the
    // output folder. Each call overwrites the list of the call before.
    fs::path input(std::string_view text)
    {
        writeFile(in / "KEN_ALL.CSV", text);
        return in / "KEN_ALL.CSV";
    }
    TempDir out, in;
    std::map<std::string, std::string> before;
    std::set<std::string> namesBefore;
};

TEST_F(ImportFailure, MissingInput)
{
    expectFailureLeftDataAlone(in / "KEN_ALL.CSV", "missing input");
}

TEST_F(ImportFailure, InputIsAFolder)
{
    expectFailureLeftDataAlone(in.path(), "a folder as input");
}

TEST_F(ImportFailure, EmptyFile)
{
    expectFailureLeftDataAlone(input(""), "empty file");
}

TEST_F(ImportFailure, OnlyCtrlZ)
{
    expectFailureLeftDataAlone(input("\x1A"), "nothing before Ctrl+Z");
}

TEST_F(ImportFailure, BlankFirstLine)
{
    // Further down, a blank line repeats the line before it. On the first line there is nothing to
    // repeat, so the postal code stays empty and the import fails.
    expectFailureLeftDataAlone(input("\r\n" + joinRows(smallList())), "blank first line: empty postal code");
}

TEST_F(ImportFailure, NonNumericPostalCodeInALateLine)
{
    std::vector<Row> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back(row("01101", "0600000", "北海道", "札幌市中央区", "町"));
    rows[2900].zip = "06O0000"; // letter O
    expectFailureLeftDataAlone(input(joinRows(rows)), "bad postal code in line 2901");
}

// A file with no line break for megabytes is not a list: refused at the cap,
// never read into memory whole. A line of 1 MiB less one byte is still a line.
TEST_F(ImportFailure, EndlessLine)
{
    const std::string good = joinRows(smallList());
    const std::string endless = good + std::string(3 << 20, 'x');
    writeFile(in / "KEN_ALL.CSV", endless);
    std::string reason;
    EXPECT_FALSE(ImportKenAll(in / "KEN_ALL.CSV", out.path(), &reason));
    EXPECT_NE(reason.find("9 行目: 行が長すぎます"), std::string::npos) << reason;
    expectFailureLeftDataAlone(in / "KEN_ALL.CSV", "a line without end");

    // Just under the cap, the long line is read and fails on its fields instead.
    writeFile(in / "KEN_ALL.CSV", good + std::string((1 << 20) - 2, 'x') + "\r\n");
    // The string still holds the "line too long" message of the first run, so the next check
    // passes only if this run writes its own reason over it.
    EXPECT_FALSE(ImportKenAll(in / "KEN_ALL.CSV", out.path(), &reason));
    EXPECT_EQ(reason.find("行が長すぎます"), std::string::npos) << reason;
}

TEST_F(ImportFailure, BadCodesInTable)
{
    struct Case {
        const char* name;
        Row bad;
    };
    // Both helpers change one field of row B. The bad row stands between two good ones, so neither
    // the first nor the last line is at fault.
    auto withCity = [](std::string city) {
        Row r = rowB();
        r.city = std::move(city);
        return r;
    };
    auto withZip = [](std::string zip) {
        Row r = rowB();
        r.zip = std::move(zip);
        return r;
    };
    const std::vector<Case> cases {
        { "municipality code with a letter", withCity("0110X") },
        { "prefecture code with a letter", withCity("X1101") },
        { "postal code beyond 32 bits", withZip("99999999999") },
        { "empty postal code", withZip("") },
    };
    for (const auto& c : cases)
        expectFailureLeftDataAlone(input(joinRows({ rowA(), c.bad, rowC() })), c.name);
}

// Files that are not the national list, or a list cut short, never replace
// the set: each is refused with its line and reason, the old files as they were.
TEST_F(ImportFailure, NotTheNationalList)
{
    struct Case {
        const char* name;
        std::string text;
        // A piece of the expected message. Most pieces include the line number, so a refusal for
        // another line or another cause does not pass.
        const char* reason;
    };
    auto with = [](auto change) {
        Row r = rowB();
        change(r);
        return joinRows({ rowA(), r, rowC() });
    };
    // The cut cases shorten the list from its end, and its last line is the eighth. Cutting half
    // of that line and cutting only its last byte with the line break must both be noticed.
    const std::string list = joinRows(smallList());
    const std::string lastLine = smallList().back().line();
    const std::vector<Case> cases {
        { "numbers only", "1,2,3\r\n4,5,6\r\n", "1 行目: 1 番目の項目（全国地方公共団体コード）「1」が 5 桁" },
        { "negative postal code", with([](Row& r) { r.zip = "-640941"; }),
            "2 行目: 3 番目の項目（郵便番号）「-640941」" },
        { "eight-digit postal code", with([](Row& r) { r.zip = "99999999"; }), "2 行目: 3 番目の項目（郵便番号）" },
        { "six-digit municipality code", with([](Row& r) { r.city = "011010"; }), "2 行目: 1 番目の項目" },
        { "three-digit municipality code", with([](Row& r) { r.city = "101"; }), "2 行目: 1 番目の項目" },
        { "municipality code with a sign", with([](Row& r) { r.city = "+1101"; }), "2 行目: 1 番目の項目" },
        { "prefecture 48", with([](Row& r) { r.city = "48101"; }),
            "2 行目: 全国地方公共団体コード「48101」の都道府県コード 48" },
        { "prefecture 00", with([](Row& r) { r.city = "00101"; }), "都道府県コード 00 が 01 から 47" },
        { "byte outside code page 932", rowA().line() + "\r\n" + rowB().line() + ",\"\x80\"\r\n",
            "2 行目: 104 バイト目にシフト JIS" },
        { "lead byte at the end of the line", rowA().line() + "\r\n" + rowB().line() + ",\x82\r\n", "シフト JIS" },
        { "cut inside the last line", list.substr(0, list.size() - lastLine.size() / 2 - 2),
            "8 行目: 行の途中で切れています" },
        { "cut inside the last field", list.substr(0, list.size() - 3), "8 行目: 行の途中で切れています" },
        { "cut inside a character", list.substr(0, list.size() - lastLine.size() + lastLine.find('\x96') + 1),
            "8 行目:" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailureLeftDataAlone(input(c.text), c.name);
        std::string reason;
        // The helper keeps its reason to itself, so the import runs once more on the same file,
        // still in place from input(), to read the message.
        EXPECT_FALSE(ImportKenAll(in / "KEN_ALL.CSV", out.path(), &reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// Gives each town as one readable line, so that a mismatch shows which record differs and not only
// that the bytes do.
std::vector<std::string> townsAsText(const fs::path& folder)
{
    std::vector<std::string> text;
    for (const auto& t : rawRecords<TTownRec>(folder / kTownFile))
        text.push_back(std::to_string(t.Zip) + " " + Cp932ToUtf8(t.PrefName.view()) + Cp932ToUtf8(t.CityName.view())
            + Cp932ToUtf8(t.Name.view()) + " " + Cp932ToUtf8(t.Kana.view()));
    return text;
}

// The list in the authority's other forms reads as the same records.
TEST(ImportForms, Utf8ListAndSpreadsheetResave)
{
    std::vector<Row> rows = smallList();
    // Neither the code 13101 nor this postal code starts with a zero, so the re-saved form is
    // tested with shortened and full-length numbers. It also adds the third prefecture counted
    // below.
    rows.push_back(row("13101", "1000001", "東京都", "千代田区", "千代田"));
    const std::string cp932 = joinRows(rows);
    TempDir original;
    ASSERT_IMPORTS(original, cp932);

    // A spreadsheet writes numbers without their leading zeros and quotes.
    std::string resaved;
    for (Row r : rows) {
        // The loop works on a copy of the row, so the leading zeros are lost here but stay in the
        // rows used for the other forms.
        r.city.erase(0, r.city.find_first_not_of('0'));
        const std::string zip = r.zip.substr(r.zip.find_first_not_of('0'));
        std::string line = r.line();
        // Replaces everything up to the second comma, which is the first two fields. With the
        // postal code step below, 01101 and 0640941 become 1101,064,640941.
        line.replace(0, line.find(',', line.find(',') + 1), r.city + "," + r.zip.substr(0, 3));
        const std::string quotedZip = "\"" + r.zip + "\"";
        line.replace(line.find(quotedZip), quotedZip.size(), zip);
        resaved += line + "\r\n";
    }
    // If the replacements had no effect, the list would still import and the comparison would
    // prove nothing. This check rules that out.
    ASSERT_NE(resaved.find("1101,064,640941,"), std::string::npos) << resaved;

    const std::string utf8 = Cp932ToUtf8(cp932);
    ASSERT_NE(utf8.find("北海道"), std::string::npos);
    const std::vector<std::pair<const char*, std::string>> forms {
        { "UTF-8", utf8 },
        { "UTF-8 with a byte order mark", "\xEF\xBB\xBF" + utf8 },
        { "UTF-8 with LF line ends", Cp932ToUtf8(joinRows(rows, "\n")) },
        { "spreadsheet re-save", resaved },
    };
    for (const auto& [name, text] : forms) {
        SCOPED_TRACE(name);
        TempDir dir;
        ASSERT_IMPORTS(dir, text);
        EXPECT_EQ(snapshotDataFiles(dir.path()), snapshotDataFiles(original.path()));
        EXPECT_EQ(townsAsText(dir.path()), townsAsText(original.path()));
        EXPECT_EQ(prefectures(dir).size(), 3u);
    }
}

TEST(ImportForms, Utf8ListWithACharacterOutsideTheCodePage)
{
    TempDir dir;
    ASSERT_IMPORTS(dir, joinRows(smallList()));
    const auto before = snapshotDataFiles(dir.path());
    std::string reason;
    EXPECT_FALSE(
        importText(dir, Cp932ToUtf8(rowA().line()) + "\r\n" + "01101,\"060  \",\"0600001\",\"乙町😀\"\r\n", &reason));
    EXPECT_NE(reason.find("2 行目: シフト JIS（コードページ 932）にない文字があります"), std::string::npos) << reason;
    // A code page 932 byte after UTF-8 lines is not taken as either.
    EXPECT_FALSE(importText(dir, Cp932ToUtf8(rowA().line()) + "\r\n" + rowB().line() + "\r\n", &reason));
    EXPECT_NE(reason.find("2 行目: UTF-8 として読めない"), std::string::npos) << reason;
    EXPECT_EQ(snapshotDataFiles(dir.path()), before);
}

TEST_F(ImportFailure, OutputFolderMissing)
{
    std::string reason;
    // The importer does not create a missing output folder. It fails, and the set in the parent
    // folder stays as it was.
    EXPECT_FALSE(ImportKenAll(input(joinRows(smallList())), out / "no-such-folder", &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(fs::exists(out / "no-such-folder"));
    EXPECT_EQ(listFolder(out.path()), namesBefore);
}

// A folder the user may read but not write. Root may write anywhere: as root
// the import runs in a child process as another user (nobody), whom the
// folder's permissions bind.
TEST_F(ImportFailure, UnwritableOutputFolder)
{
    const fs::path csv = input(joinRows(smallList()));
    if (::geteuid() != 0) {
        // Write permission is given back after the checks so that the folder can be cleaned up.
        // The checks in the helper are non-fatal, so a failed one does not skip that step.
        fs::permissions(out.path(), fs::perms::owner_read | fs::perms::owner_exec);
        expectFailureLeftDataAlone(csv, "read-only folder");
        fs::permissions(out.path(), fs::perms::owner_all);
        return;
    }
    constexpr uid_t kNobody = 65534;
    // Readable and enterable by everyone, writable by its owner (root) alone.
    for (const fs::path& p : { in.path(), out.path() })
        fs::permissions(p, fs::perms(0755));
    fs::permissions(csv, fs::perms(0644));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // A failed expectation in the child would be recorded only in the child's memory, so it
    // reports through its exit code. It must leave by _exit: returning would run the rest of the
    // tests twice and remove the temporary folders the parent still needs.
    if (child == 0) {
        // The group has to change first, because a process that has given up the root user may no
        // longer change its group. Real, effective and saved ids are all set, so there is no way
        // back to root.
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(3);
        // access() judges by the real user id, which is one of those just changed. If the folder
        // is writable even so, the test would prove nothing, so this gets a code of its own.
        if (::access(out.path().c_str(), W_OK) == 0) ::_exit(4);
        std::string reason;
        const bool imported = ImportKenAll(csv, out.path(), &reason);
        // Failed for the folder, not for the input, which this user can read.
        ::_exit(imported ? 1 : reason.empty() || reason.find("KEN_ALL.CSV") != std::string::npos ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to read, so this is asserted before the code is
    // looked at.
    ASSERT_TRUE(WIFEXITED(status)) << "the child died";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no other user, 4: the folder is writable, 1: imported, 2: another reason";
    EXPECT_EQ(listFolder(out.path()), namesBefore) << "no temporary file may stay behind";
    EXPECT_EQ(snapshotDataFiles(out.path()), before);
}

// A full disk, simulated by a file size limit: the new town.dat cannot be
// written completely.
TEST_F(ImportFailure, WriteFailsHalfway)
{
    std::vector<Row> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back(row("01101", "0600000", "北海道", "札幌市中央区", "町"));
    // The list is written before the limit is set, because the limit holds for every file this
    // process writes.
    const fs::path csv = input(joinRows(rows));

    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without special rights. At 120 bytes a town, writing stops after about 68 of the 200.
    small.rlim_cur = 8192; // town.dat needs 24,000 bytes
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error the importer can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string reason;
    const bool ok = ImportKenAll(csv, out.path(), &reason);
    // Limit and handler are restored before the first check, so that neither a failure message nor
    // a later test runs under them.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(listFolder(out.path()), namesBefore) << "no temporary file may stay behind";
    EXPECT_EQ(snapshotDataFiles(out.path()), before);
}

// A data file's name taken by a folder: the new set cannot replace the old one,
// so none of the four files may change. The new list differs from the old data,
// so a file replaced by mistake shows.
TEST_F(ImportFailure, DataFileNameTakenByAFolder)
{
    for (const char* taken : { kPrefectureFile, kZipIndexFile }) {
        SCOPED_TRACE(taken);
        const std::string old = readFile(out / taken);
        fs::remove(out / taken);
        fs::create_directory(out / taken);
        // With a file inside, the folder can be neither replaced by a rename nor removed by a
        // plain delete.
        writeFile(out / taken / "keep", "x");
        const auto names = listFolder(out.path());
        std::string reason;
        EXPECT_FALSE(ImportKenAll(input(rowA().line()), out.path(), &reason));
        EXPECT_NE(reason.find(taken), std::string::npos) << reason;
        EXPECT_EQ(listFolder(out.path()), names) << "no temporary file may stay behind";
        EXPECT_EQ(readFile(out / taken / "keep"), "x");
        // The taken name is now a folder and has no contents to compare. The other three must
        // still hold the bytes saved in SetUp.
        for (const char* name : { kPrefectureFile, kCityFile, kTownFile, kZipIndexFile })
            if (name != std::string_view(taken)) {
                EXPECT_EQ(readFile(out / name), before[name]) << name << " must not be replaced when the set cannot be";
            }
        // Puts the original file back, so the second pass again starts from a complete set with
        // only its own name taken.
        fs::remove_all(out / taken);
        writeFile(out / taken, old);
    }
}

TEST(ImportSuccess, ReplacesOldFilesAndLeavesNothingElse)
{
    TempDir dir;
    ASSERT_IMPORTS(dir, joinRows(smallList()));
    // The second list is smaller, one town against eight, so records left over from the first set
    // would show in the counts below.
    ASSERT_IMPORTS(dir, rowA().line());
    EXPECT_EQ(listFolder(dir.path()),
        (std::set<std::string> { "KEN_ALL.CSV", kSetInfoFile, kPrefectureFile, kCityFile, kTownFile, kZipIndexFile,
            kFullReadingsFile, kWholeNamesFile }));
    EXPECT_EQ(towns(dir).size(), 1u);
    EXPECT_EQ(prefectures(dir).size(), 1u);
}

TEST(ImportSuccess, FolderWithOrWithoutTrailingSeparator)
{
    TempDir dir;
    writeFile(dir / "KEN_ALL.CSV", joinRows(smallList()));
    std::string reason;
    // The failure tests pass the folder as path(). Here it is passed as dataDir() gives it, and
    // all eight towns must still arrive in that same folder.
    ASSERT_TRUE(ImportKenAll(dir / "KEN_ALL.CSV", dir.dataDir(), &reason)) << reason;
    EXPECT_EQ(towns(dir).size(), 8u);
}

} // namespace
