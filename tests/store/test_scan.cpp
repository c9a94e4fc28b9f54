// The free-text scan over city and town names.
#include "StoreTestSupport.h"

using namespace kivonatest;
using namespace storetest;

namespace {

class Scan : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto rows = smallList();
        // 20-byte city and 60-byte town: the longest joined text there is.
        rows.push_back(row("02202", "0368000", "青森県", "弘前市弘前市弘前市弘", std::string(58, 'm') + "端"));
        rows.push_back(row("03201", "0200000", "岩手県", "盛岡市", "北山"));
        rows.push_back(row("03201", "0200001", "岩手県", "盛岡市", "四ツ谷"));
        ASSERT_IMPORTS(dir, joinRows(rows));
        prefs = ReadPrefectures(dir / kPrefectureFile);
        ASSERT_EQ(prefs.size(), 3u);
    }
    std::vector<std::string> scan(
        const std::vector<TPrefectureRec>& which, std::string_view utf8Text, bool loose = false)
    {
        std::vector<std::string> lines;
        for (const auto& hit : SearchTowns(dir.path(), { sj(utf8Text), which, loose }))
            lines.push_back(Cp932ToUtf8(hit));
        return lines;
    }
    TempDir dir;
    std::vector<TPrefectureRec> prefs;
};

using Lines = std::vector<std::string>;

TEST_F(Scan, HitLinesInFileOrderWithSevenDigitCodes)
{
    EXPECT_EQ(scan(prefs, "北"),
        (Lines {
            "0010000,北海道札幌市北区以下に掲載がない場合",
            "0010010,北海道札幌市北区北十条西",
            "0010010,北海道札幌市北区北十一条西",
            "0200000,岩手県盛岡市北山",
        }));
}

TEST_F(Scan, PrefecturesInTheGivenOrder)
{
    const std::vector<TPrefectureRec> iwateFirst { prefs[2], prefs[0] };
    EXPECT_EQ(scan(iwateFirst, "北"),
        (Lines {
            "0200000,岩手県盛岡市北山",
            "0010000,北海道札幌市北区以下に掲載がない場合",
            "0010010,北海道札幌市北区北十条西",
            "0010010,北海道札幌市北区北十一条西",
        }));
    EXPECT_EQ(scan({ prefs[1] }, "北"), Lines {}) << "only the prefectures given";
    EXPECT_EQ(scan({}, "北"), Lines {});
}

// A code typed as people write it lists its towns, in the prefectures given.
TEST_F(Scan, CodeTypedListsItsTowns)
{
    const Lines kita { "0010010,北海道札幌市北区北十条西", "0010010,北海道札幌市北区北十一条西" };
    for (const char* code : { "0010010", "001-0010", "００１００１０", "〒001-0010", " 001-0010 " }) {
        for (const bool loose : { false, true }) {
            SCOPED_TRACE(std::string(code) + (loose ? " loose" : ""));
            EXPECT_EQ(scan(prefs, code, loose), kita);
            EXPECT_EQ(scan({ prefs[1] }, code, loose), Lines {}) << "only the prefectures given";
        }
    }
    EXPECT_EQ(scan(prefs, "0010011"), Lines {});
    EXPECT_EQ(scan(prefs, "001001"), Lines {}) << "six digits are no code";
}

// A prefecture's name in front of the text: the rest is searched in that
// prefecture, as it is searched alone; the name alone finds what it did.
TEST_F(Scan, PrefectureNameInFront)
{
    const Lines kitaku { "0010000,北海道札幌市北区以下に掲載がない場合", "0010010,北海道札幌市北区北十条西",
        "0010010,北海道札幌市北区北十一条西" };
    for (const bool loose : { false, true }) {
        SCOPED_TRACE(loose);
        EXPECT_EQ(scan(prefs, "北海道札幌市北区", loose), kitaku);
        EXPECT_EQ(scan(prefs, "札幌市北区", loose), kitaku);
        EXPECT_EQ(scan(prefs, "青森県長島", loose), Lines { "0300861,青森県青森市長島" });
        EXPECT_EQ(scan(prefs, "青森県札幌市", loose), Lines {}) << "in that prefecture only";
        EXPECT_EQ(scan({ prefs[1] }, "北海道札幌市北区", loose), Lines {});
    }
    EXPECT_EQ(scan(prefs, "北海道"), Lines {});
    EXPECT_EQ(scan(prefs, "北海道札幌市北区北十", true).size(), 2u);
}

// Small kana typed find the list's large ones, and the other way round.
TEST_F(Scan, SmallKanaInNames)
{
    EXPECT_EQ(scan(prefs, "四ッ谷"), Lines {}) << "the exact search takes the text as typed";
    EXPECT_EQ(scan(prefs, "四ッ谷", true), Lines { "0200001,岩手県盛岡市四ツ谷" });
    EXPECT_EQ(scan(prefs, "四ツ谷", true), Lines { "0200001,岩手県盛岡市四ツ谷" });
    EXPECT_EQ(scan(prefs, "盛岡市四ｯ谷", true), Lines { "0200001,岩手県盛岡市四ツ谷" });
}

TEST_F(Scan, WhatTheTextIsTestedAgainst)
{
    struct Case {
        const char* text;
        Lines expected;
    };
    const std::vector<Case> cases {
        { "区北十",
            { "0010010,北海道札幌市北区北十条西", "0010010,北海道札幌市北区北十一条西" } }, // spans city and town
        { "北海道", {} }, // prefecture not tested
        { "東区本町", { "0650000,北海道札幌市東区本町" } },
        { "長島", { "0300861,青森県青森市長島" } },
        { "札幌市中央区旭ケ丘", { "0640941,北海道札幌市中央区旭ケ丘" } },
        { "旭ケ丘北", {} },
        { "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scan(prefs, c.text), c.expected);
    }
}

TEST_F(Scan, LongestNamesAreTestedToTheirLastByte)
{
    const Lines expected { "0368000,青森県弘前市弘前市弘前市弘" + std::string(58, 'm') + "端" };
    EXPECT_EQ(scan(prefs, "mm端"), expected);
    EXPECT_EQ(scan(prefs, "弘m"), expected) << "the join of a full city and a full town";
}

TEST_F(Scan, MissingFilesThrow)
{
    for (const char* name : { kCityFile, kTownFile }) {
        SCOPED_TRACE(name);
        TempDir other;
        ASSERT_IMPORTS(other, joinRows(smallList()));
        fs::remove(other / name);
        EXPECT_THROW(SearchTowns(other.path(), { sj("北"), prefs }), StoreError);
    }
}

TEST_F(Scan, DamagedRunsThrow)
{
    TPrefectureRec beyond = prefs[0];
    beyond.FirstCity = 1000;
    EXPECT_THROW(SearchTowns(dir.path(), { sj("北"), { beyond } }), StoreError);
    TPrefectureRec negative = prefs[0];
    negative.CityCount = -3;
    EXPECT_THROW(SearchTowns(dir.path(), { sj("北"), { negative } }), StoreError);
    TPrefectureRec summary = prefs[0];
    summary.FirstCity = 0; // the summary record is not a city
    EXPECT_THROW(SearchTowns(dir.path(), { sj("北"), { summary } }), StoreError);

    // A city whose towns run past the end of town.dat.
    std::string cities = readFile(dir / kCityFile);
    const std::int32_t far = 100000;
    std::memcpy(cities.data() + 56 + offsetof(TCityRec, FirstTown), &far, sizeof far);
    writeFile(dir / kCityFile, cities);
    EXPECT_THROW(SearchTowns(dir.path(), { sj("北"), prefs }), StoreError);
}

// Stored codes that seven digits cannot show: the scan stops with the
// damaged-data message rather than show a made-up code.
TEST(ScanCodes, CodesOutsideSevenDigitsAreDamagedRecords)
{
    // The importer refuses such codes; a damaged town.dat of a set without
    // its own file (made by an older version) still holds them.
    for (const std::int32_t zip : { -1, 10000000 }) {
        SCOPED_TRACE(zip);
        TempDir dir;
        ASSERT_IMPORTS(dir,
            joinRows({ row("01101", "0000256", "北海道", "市", "甲"), row("01101", "0000257", "北海道", "市", "乙") }));
        std::string towns = readFile(dir / kTownFile);
        std::memcpy(towns.data() + sizeof(TTownRec) + offsetof(TTownRec, Zip), &zip, sizeof zip);
        writeFile(dir / kTownFile, towns);
        fs::remove(dir / kSetInfoFile);
        const auto prefs = ReadPrefectures(dir / kPrefectureFile);
        EXPECT_EQ(
            SearchTowns(dir.path(), { sj("甲"), prefs }), std::vector<std::string> { "0000256," + sj("北海道市甲") });
        try {
            SearchTowns(dir.path(), { sj("乙"), prefs });
            ADD_FAILURE() << "no error";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find("壊れています"), std::string::npos) << e.what();
        }
    }
}

} // namespace
