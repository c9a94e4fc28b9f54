// Reading the data files back, and the lookup of addresses by code.
#include "StoreTestSupport.h"
#include "set/OpenSet.h"

#include <algorithm>
#include <climits>
#include <functional>

using namespace kivonatest;
using namespace storetest;

namespace {

constexpr std::int32_t kMax = INT32_MAX;

class Readers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_IMPORTS(dir, joinRows(smallList())); }
    fs::path file(const char* name) const { return dir / name; }
    TempDir dir;
};

TEST_F(Readers, ReadBackWhatWasWritten)
{
    const auto prefs = ReadPrefectures(file(kPrefectureFile));
    ASSERT_EQ(prefs.size(), 2u);
    EXPECT_EQ(prefs[1].Name.str(), sj("青森県"));

    // A prefecture's run yields exactly its own cities.
    const auto hokkaido = ReadCities(file(kCityFile), prefs[0].FirstCity, prefs[0].CityCount);
    ASSERT_EQ(hokkaido.size(), 3u);
    EXPECT_EQ(hokkaido[0].Name.str(), sj("札幌市中央区"));
    EXPECT_EQ(hokkaido[2].Name.str(), sj("札幌市東区"));
    const auto aomori = ReadCities(file(kCityFile), prefs[1].FirstCity, prefs[1].CityCount);
    ASSERT_EQ(aomori.size(), 1u);
    EXPECT_EQ(aomori[0].Name.str(), sj("青森市"));

    const auto kita = ReadTowns(file(kTownFile), hokkaido[1].FirstTown, hokkaido[1].TownCount);
    ASSERT_EQ(kita.size(), 3u);
    EXPECT_EQ(kita[1].Name.str(), sj("北十条西"));
    EXPECT_EQ(kita[2].No, 4);

    const TTownRec last = ReadTown(file(kTownFile), 7);
    EXPECT_EQ(last.No, 7);
    EXPECT_EQ(last.Name.str(), sj("長島"));
    EXPECT_TRUE(ReadTowns(file(kTownFile), 0, 0).empty());
}

struct RunCase {
    const char* name;
    std::int32_t first, count;
};

TEST_F(Readers, RunsOutsideTheFileAreErrors)
{
    // city.dat has 5 records, town.dat 8.
    auto runs = [](std::int32_t records) {
        return std::vector<RunCase> {
            { "past the end", records - 1, 2 },
            { "starts at the end", records, 1 },
            { "negative count", 1, -1 },
            { "negative first", -1, 2 },
            { "huge count", 0, kMax },
            { "huge first", kMax, 1 },
            { "sum overflows", kMax - 1, kMax - 1 },
            { "most negative", INT32_MIN, 1 },
        };
    };
    for (const auto& c : runs(5)) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ReadCities(file(kCityFile), c.first, c.count), StoreError);
    }
    for (const auto& c : runs(8)) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ReadTowns(file(kTownFile), c.first, c.count), StoreError);
    }
    for (std::int32_t n : { -1, 8, 1000, kMax, INT32_MIN }) {
        SCOPED_TRACE(n);
        EXPECT_THROW(ReadTown(file(kTownFile), n), StoreError);
    }
}

TEST_F(Readers, MissingFilesAreErrors)
{
    const fs::path nowhere = dir / "nowhere.dat";
    EXPECT_THROW(ReadPrefectures(nowhere), StoreError);
    EXPECT_THROW(ReadCities(nowhere, 1, 1), StoreError);
    EXPECT_THROW(ReadTowns(nowhere, 0, 1), StoreError);
    EXPECT_THROW(ReadTown(nowhere, 0), StoreError);
    EXPECT_THROW(ReadPrefectures(dir.path()), StoreError) << "a folder is not a data file";
}

TEST_F(Readers, TruncatedFilesAreErrors)
{
    for (const char* name : { kPrefectureFile, kCityFile, kTownFile }) {
        std::string bytes = readFile(file(name));
        bytes.resize(bytes.size() - 7);
        writeFile(file(name), bytes);
    }
    EXPECT_THROW(ReadPrefectures(file(kPrefectureFile)), StoreError);
    EXPECT_THROW(ReadCities(file(kCityFile), 1, 1), StoreError);
    EXPECT_THROW(ReadTowns(file(kTownFile), 0, 1), StoreError);
    EXPECT_THROW(ReadTown(file(kTownFile), 0), StoreError);
}

TEST_F(Readers, ErrorMessagesAreForTheUser)
{
    try {
        ReadCities(file(kCityFile), 4, 2);
        FAIL() << "no error";
    } catch (const StoreError& e) {
        const std::string message = e.what();
        EXPECT_FALSE(message.empty());
        // UTF-8 text for a person, not code page 932 bytes.
        EXPECT_EQ(Utf8ToCp932(message).has_value(), true) << message;
    }
}

// A length byte above its field's capacity is read as the capacity: no read
// beyond the field, and the lookup builds its address from the whole fields
// (their padding spaces included) cut as usual.
TEST_F(Readers, DamagedLengthBytes)
{
    std::string bytes = readFile(file(kTownFile));
    bytes[offsetof(TTownRec, Name)] = static_cast<char>(0xFF);
    bytes[offsetof(TTownRec, PrefName)] = static_cast<char>(0xFF);
    bytes[offsetof(TTownRec, CityName)] = static_cast<char>(0xFF);
    writeFile(file(kTownFile), bytes);
    // Edited in place, as a set made before the set's own file would be.
    fs::remove(file(kSetInfoFile));
    const TTownRec t = ReadTown(file(kTownFile), 0);
    EXPECT_EQ(t.PrefName.str(), sj("北海道") + "  ");
    EXPECT_EQ(t.CityName.str(), sj("札幌市中央区") + std::string(8, ' '));
    EXPECT_EQ(t.Name.str(), sj("以下に掲載がない場合") + std::string(40, ' '));
    DataDir = dir.dataDir();
    TArrayOfString addresses;
    GetAddressesByZip("0600000", addresses);
    const std::string expected = t.PrefName.str() + t.CityName.str() + t.Name.str();
    ASSERT_EQ(expected.size(), 88u);
    EXPECT_EQ(addresses, TArrayOfString { expected }) << "the padded name is not 以下に掲載がない場合";
}

TEST(ReadersEmpty, EmptyPrefectureFileHasNoRecords)
{
    TempDir dir;
    writeFile(dir / kPrefectureFile, "");
    EXPECT_TRUE(ReadPrefectures(dir / kPrefectureFile).empty());
}

// --- Lookup by code ----------------------------------------------------------------

std::vector<std::int32_t> indexTownNosOf(const TempDir& dir, std::int32_t code)
{
    std::vector<std::int32_t> numbers;
    const auto index = rawRecords<TZipIndexRec>(dir / kZipIndexFile);
    for (std::size_t i = 1; i < index.size(); ++i)
        if (index[i].Zip == code) numbers.push_back(index[i].TownNo);
    return numbers;
}

std::vector<std::int32_t> townNos(const std::vector<TZipIndexRec>& list)
{
    std::vector<std::int32_t> numbers;
    for (const auto& e : list)
        numbers.push_back(e.TownNo);
    return numbers;
}

std::string sevenDigits(std::int32_t code)
{
    std::string text = std::to_string(code);
    return std::string(7 - text.size(), '0') + text;
}

// The four files of one city whose towns carry these codes and names, in this
// order, written straight rather than imported (nothing is flushed to disk):
// a set as one made before the set's own file, which reads all the same.
void writeOneCity(const fs::path& folder, const std::vector<std::pair<std::int32_t, std::string>>& towns)
{
    const auto count = static_cast<std::int32_t>(towns.size());
    auto bytesOf = [](const auto& records) {
        return std::string(reinterpret_cast<const char*>(records.data()), records.size() * sizeof records[0]);
    };
    TPrefectureRec pref {};
    pref.Code = 1;
    pref.Name.assign(sj("北海道"));
    pref.FirstCity = 1;
    pref.CityCount = 1;
    std::vector<TCityRec> cities(2, TCityRec {});
    cities[0].FirstTown = count;
    cities[0].TownCount = 1;
    cities[1].Code = 1101;
    cities[1].Name.assign(sj("市"));
    cities[1].TownCount = count;
    std::vector<TTownRec> townRecs;
    std::vector<TZipIndexRec> index { { 0, count } };
    for (std::int32_t i = 0; i < count; ++i) {
        TTownRec t {};
        t.No = i;
        t.Name.assign(towns[i].second);
        t.PrefName.assign(sj("北海道"));
        t.CityName.assign(sj("市"));
        t.Zip = towns[i].first;
        townRecs.push_back(t);
        index.push_back({ t.Zip, i });
    }
    std::stable_sort(index.begin() + 1, index.end(), [](const auto& a, const auto& b) { return a.Zip < b.Zip; });
    writeFile(folder / kPrefectureFile, bytesOf(std::vector<TPrefectureRec> { pref }));
    writeFile(folder / kCityFile, bytesOf(cities));
    writeFile(folder / kTownFile, bytesOf(townRecs));
    writeFile(folder / kZipIndexFile, bytesOf(index));
}

// Equal codes anywhere in the index: before, among and after other codes, so
// that the binary search lands on every position of the run at some point,
// both where the search reads record by record (thousands of codes around
// the run) and where it reads the last few thousand at once.
TEST(FindZipEntries, FindsEveryEntryOfACodeWhereverTheSearchLands)
{
    const std::int32_t wanted = 2000000;
    for (const int before : { 0, 1, 2, 3, 4, 5, 6, 3001 })
        for (int run = 1; run <= 5; ++run)
            for (const int after : { 0, 2, 4, 6, 2999 }) {
                SCOPED_TRACE(testing::Message() << before << " before, " << run << " equal, " << after << " after");
                std::vector<std::pair<std::int32_t, std::string>> towns;
                // Interleaved in the list so the index order differs from the list order.
                for (int i = 0; i < std::max({ before, run, after }); ++i) {
                    if (i < after) towns.emplace_back(3000000 + i, sj("後") + std::to_string(i));
                    if (i < run) towns.emplace_back(wanted, sj("同") + std::to_string(i));
                    if (i < before) towns.emplace_back(1000000 + i, sj("前") + std::to_string(i));
                }
                TempDir dir;
                writeOneCity(dir.path(), towns);
                DataDir = dir.dataDir();

                std::vector<TZipIndexRec> list { { 42, 42 } }; // results are appended
                ASSERT_EQ(FindZipEntries(wanted, list), 0);
                ASSERT_EQ(list.size(), static_cast<std::size_t>(run) + 1);
                EXPECT_EQ(list[0].Zip, 42);
                list.erase(list.begin());
                for (const auto& e : list)
                    EXPECT_EQ(e.Zip, wanted);
                EXPECT_EQ(townNos(list), indexTownNosOf(dir, wanted)) << "all of them, in index order";

                TArrayOfString addresses;
                GetAddressesByZip(sevenDigits(wanted), addresses);
                ASSERT_EQ(addresses.size(), static_cast<std::size_t>(run));
                for (std::size_t k = 0; k < list.size(); ++k)
                    EXPECT_EQ(addresses[k], sj("北海道市") + towns[static_cast<std::size_t>(list[k].TownNo)].second);

                // The neighbours are found alone.
                if (before > 0) {
                    std::vector<TZipIndexRec> first;
                    EXPECT_EQ(FindZipEntries(1000000, first), 0);
                    EXPECT_EQ(first.size(), 1u);
                }
                if (after > 0) {
                    std::vector<TZipIndexRec> last;
                    EXPECT_EQ(FindZipEntries(3000000 + after - 1, last), 0) << "the last index record";
                    EXPECT_EQ(last.size(), 1u);
                }
            }
}

class Lookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto rows = smallList();
        rows.push_back(row("02201", "0300862", "青森県", "青森市", "以下に掲載がない場合です"));
        rows.push_back(row("02201", "0300863", "青森県", "青森市", "以下に掲載がない"));
        rows.push_back(row("02201", "9999999", "青森県", "青森市", "末"));
        ASSERT_IMPORTS(dir, joinRows(rows));
        DataDir = dir.dataDir();
    }
    TArrayOfString lookup(std::string_view code)
    {
        TArrayOfString addresses;
        GetAddressesByZip(code, addresses);
        std::vector<std::string> utf8;
        for (const auto& a : addresses)
            utf8.push_back(Cp932ToUtf8(a));
        return utf8;
    }
    TempDir dir;
};

TEST_F(Lookup, Addresses)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(lookup("0640941"), V { "北海道札幌市中央区旭ケ丘" });
    EXPECT_EQ(lookup("640941"), V { "北海道札幌市中央区旭ケ丘" }) << "the code is a number";
    EXPECT_EQ(lookup("0600000"), V { "北海道札幌市中央区" }) << "以下に掲載がない場合 shows prefecture and city";
    EXPECT_EQ(lookup("0010000"), V { "北海道札幌市北区" }) << "the smallest code";
    EXPECT_EQ(lookup("0300862"), V { "青森県青森市以下に掲載がない場合です" }) << "the comparison is exact";
    EXPECT_EQ(lookup("0300863"), V { "青森県青森市以下に掲載がない" }) << "the comparison is exact";
    EXPECT_EQ(lookup("9999999"), V { "青森県青森市末" }) << "the last index record";
    const auto both = lookup("0010010");
    EXPECT_EQ(std::multiset<std::string>(both.begin(), both.end()),
        (std::multiset<std::string> { "北海道札幌市北区北十条西", "北海道札幌市北区北十一条西" }));
}

TEST_F(Lookup, CodesThatFindNothing)
{
    for (const char* code :
        { "0000000", "0", "1", "0640940", "0640942", "5000000", "9999998", "2147483647", "-1", "-2147483648" }) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(lookup(code).empty());
    }
    std::vector<TZipIndexRec> list;
    EXPECT_EQ(FindZipEntries(0, list), 1) << "the summary record is not an entry";
    EXPECT_TRUE(list.empty());
}

TEST_F(Lookup, TextThatIsNotACodeThrows)
{
    for (const char* code :
        { "", "abc", "064-0941", "06409４1", " 0640941", "0640941 ", "2147483648", "99999999999", "1e5" }) {
        SCOPED_TRACE(code);
        TArrayOfString addresses;
        EXPECT_THROW(GetAddressesByZip(code, addresses), StoreError);
    }
}

TEST_F(Lookup, MissingTownFileGivesNothing)
{
    fs::remove(dir / kTownFile);
    EXPECT_TRUE(lookup("0640941").empty());
}

TEST_F(Lookup, MissingIndexThrows)
{
    fs::remove(dir / kZipIndexFile);
    TArrayOfString addresses;
    EXPECT_THROW(GetAddressesByZip("0640941", addresses), StoreError);
}

// An empty DataDir names the current folder: the lookup reads the data there,
// and a current folder without data answers nothing, silently.
TEST(LookupEmpty, EmptyDataDirMeansTheCurrentFolderNotACrash)
{
    TempDir data, empty;
    ASSERT_IMPORTS(data, joinRows(smallList()));
    const fs::path start = fs::current_path();
    DataDir.clear();
    TArrayOfString found, nothing;
    fs::current_path(data.path());
    GetAddressesByZip("0640941", found);
    fs::current_path(empty.path());
    GetAddressesByZip("0640941", nothing);
    fs::current_path(start);
    EXPECT_EQ(found, TArrayOfString { sj("北海道札幌市中央区旭ケ丘") });
    EXPECT_TRUE(nothing.empty());
}

// Index files that lie about themselves.
TEST_F(Lookup, DamagedIndexIsAnErrorNotACrash)
{
    const std::string good = readFile(dir / kZipIndexFile);
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
    };
    auto setInt = [](std::string& bytes, std::size_t offset, std::int32_t value) {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    };
    const std::vector<Case> cases {
        { "count beyond the file", [&](std::string& b) { setInt(b, 4, 1000); } },
        { "huge count", [&](std::string& b) { setInt(b, 4, INT32_MAX); } },
        { "negative count", [&](std::string& b) { setInt(b, 4, -5); } },
        { "town number beyond town.dat",
            [&](std::string& b) {
                for (std::size_t off = 8; off < b.size(); off += 8)
                    setInt(b, off + 4, 5000);
            } },
        { "negative town number",
            [&](std::string& b) {
                for (std::size_t off = 8; off < b.size(); off += 8)
                    setInt(b, off + 4, -1);
            } },
        { "truncated", [&](std::string& b) { b.resize(b.size() - 3); } },
        { "empty", [&](std::string& b) { b.clear(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        c.damage(bytes);
        writeFile(dir / kZipIndexFile, bytes);
        for (const char* code : { "0010000", "0640941", "9999999" }) {
            TArrayOfString addresses;
            try {
                GetAddressesByZip(code, addresses);
                ADD_FAILURE() << code << ": no error";
            } catch (const StoreError& e) {
                EXPECT_NE(std::string(e.what()).find("zipindex.dat"), std::string::npos) << e.what();
            }
            EXPECT_TRUE(addresses.empty());
        }
    }
}

// After many codes the index is searched in memory and a code's towns are
// read in one go: one damaged entry is still said as a lookup of its code
// alone says it, after the good answers before it.
TEST_F(Lookup, ManyCodesMeetADamagedEntryAsOneCodeDoes)
{
    // As a set made before the set's own file, which does not hash the index.
    fs::remove(dir / kSetInfoFile);
    const std::string good = readFile(dir / kZipIndexFile);
    const std::size_t last = good.size() - sizeof(TZipIndexRec); // 9999999, the last entry
    const std::size_t first = sizeof(TZipIndexRec); // 0010000
    const struct {
        const char* name;
        std::size_t entry;
        std::int32_t townNo;
        const char* code;
        const char* says;
    } cases[] = {
        { "town number beyond town.dat", last, 5000, "9999999", "zipindex.dat" },
        { "negative town number", last, -1, "9999999", "zipindex.dat" },
        { "the town of another code", last, 0, "9999999", "合いません" },
        { "the first entry, the town of another code", first, 3, "0010000", "合いません" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        std::memcpy(bytes.data() + c.entry + 4, &c.townNo, sizeof c.townNo);
        writeFile(dir / kZipIndexFile, bytes);
        std::string alone;
        try {
            TArrayOfString addresses;
            GetAddressesByZip(c.code, addresses);
            ADD_FAILURE() << "one code: no error";
        } catch (const StoreError& e) {
            alone = e.what();
        }
        EXPECT_NE(alone.find(c.says), std::string::npos) << alone;

        // Codes from both ends and the middle, then the damaged one: code
        // by code, and read ahead.
        for (const int repeat : { 30, 100 }) {
            SCOPED_TRACE(repeat);
            std::vector<std::string> codes;
            for (int i = 0; i < repeat; ++i)
                codes.insert(codes.end(), { "0640941", "0010010", "0300862" });
            codes.push_back(c.code);
            std::size_t answered = 0;
            try {
                GetAddressesByZips(codes, [&](std::size_t, const TArrayOfString& addresses) {
                    EXPECT_FALSE(addresses.empty());
                    ++answered;
                });
                ADD_FAILURE() << "many codes: no error";
            } catch (const StoreError& e) {
                EXPECT_EQ(e.what(), alone);
            }
            EXPECT_EQ(answered, codes.size() - 1);
        }
    }
}

} // namespace

namespace {

// Many codes in one operation answer exactly as one lookup per code, also
// when there are enough of them to be read ahead.
TEST_F(Lookup, ManyCodesAnswerAsOneAtATime)
{
    const std::vector<std::string> some { "0640941", "0000000", "0010010", "9999999", "0600000", "5000000" };
    for (const std::size_t repeat : { std::size_t { 1 }, OpenSet::kReadAheadFrom }) {
        std::vector<std::string> codes;
        for (std::size_t i = 0; i < repeat; ++i)
            codes.insert(codes.end(), some.begin(), some.end());
        std::vector<TArrayOfString> batch;
        GetAddressesByZips(codes, [&](std::size_t i, const TArrayOfString& addresses) {
            EXPECT_EQ(i, batch.size()) << "results come in order";
            batch.push_back(addresses);
        });
        ASSERT_EQ(batch.size(), codes.size());
        for (std::size_t i = 0; i < codes.size(); ++i) {
            SCOPED_TRACE(codes[i]);
            TArrayOfString single;
            GetAddressesByZip(codes[i], single);
            EXPECT_EQ(batch[i], single);
        }
    }
}

TEST_F(Lookup, ManyCodesStopAtABadOneAfterTheGoodOnes)
{
    for (const std::size_t before : { std::size_t { 1 }, OpenSet::kReadAheadFrom }) {
        std::vector<std::string> codes(before, "0640941");
        codes.insert(codes.end(), { "06409x1", "0600000" });
        std::size_t answered = 0;
        EXPECT_THROW(GetAddressesByZips(codes, [&](std::size_t, const TArrayOfString&) { ++answered; }), StoreError);
        EXPECT_EQ(answered, before);
    }
}

TEST_F(Lookup, ManyCodesWithoutTownFileFindNothing)
{
    fs::remove(dir / kTownFile);
    std::size_t calls = 0;
    GetAddressesByZips({ "0640941", "abc" }, [&](std::size_t, const TArrayOfString& addresses) {
        ++calls;
        EXPECT_TRUE(addresses.empty());
    });
    EXPECT_EQ(calls, 2u);
}

} // namespace

namespace {

// An index far wider than one read: the search steps record by record before
// it narrows down, and a run of equal codes may straddle where it lands.
TEST(FindZipEntries, WideIndexWithLongRunsOfEqualCodes)
{
    // 6,000 towns: codes 1000000 + i, except runs of one shared code at the
    // start, in the middle (around where the first probe lands) and at the end.
    const int total = 6000;
    auto codeAt = [](int i) {
        if (i < 40) return 1000000; // the first entries after the summary
        if (i >= 2980 && i < 3030) return 5000000; // around the first probe
        if (i >= 5990) return 9999999; // the last entries
        return i < 2980 ? 1000000 + i : 6000000 + i;
    };
    std::vector<Row> rows;
    for (int i = 0; i < total; ++i)
        rows.push_back(row("01101", sevenDigits(codeAt(i)), "北海道", "市", "町" + std::to_string(i)));
    TempDir dir;
    ASSERT_IMPORTS(dir, joinRows(rows));
    DataDir = dir.dataDir();

    for (const std::int32_t code : { 1000000, 5000000, 9999999, 1000040, 1002979, 6003030, 6005989 }) {
        SCOPED_TRACE(code);
        std::vector<TZipIndexRec> list;
        ASSERT_EQ(FindZipEntries(code, list), 0);
        EXPECT_EQ(townNos(list), indexTownNosOf(dir, code)) << "all of them, in index order";
    }
    for (const std::int32_t code : { 999999, 1000039, 1002980, 4999999, 5000001, 9999998, 2147483647 }) {
        SCOPED_TRACE(code);
        std::vector<TZipIndexRec> list;
        EXPECT_EQ(FindZipEntries(code, list), 1);
        EXPECT_TRUE(list.empty());
    }

    // Many codes in one operation read the first probes once: the answers stay
    // those of one lookup at a time, whatever order the codes come in.
    std::vector<std::string> codes;
    for (int i = total; i-- > -10;) {
        // Backwards through the index, every seventh code one more (mostly absent).
        const std::int32_t code = i < 0 ? 999990 + i : codeAt(i) + (i % 7 == 0 && codeAt(i) < 9999999);
        codes.push_back(sevenDigits(code));
    }
    std::size_t answered = 0;
    GetAddressesByZips(codes, [&](std::size_t i, const TArrayOfString& addresses) {
        TArrayOfString single;
        GetAddressesByZip(codes[i], single);
        EXPECT_EQ(addresses, single) << codes[i];
        ++answered;
    });
    EXPECT_EQ(answered, codes.size());
}

} // namespace
