// Written addresses matched against the national list as distributed: each
// form people write, each kind of the list's notes, and the fallbacks.
#include "StoreTestSupport.h"

#include "addresses/AddressBook.h"
#include "addresses/AddressMatch.h"
#include "files/WholeNames.h"
#include "text/WrittenText.h"

#include <map>
#include <set>

using namespace kivonatest;
using namespace storetest;

namespace {

std::string cp(const std::string& utf8)
{
    return Utf8ToCp932(utf8).value();
}

class AddressOnRealList : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const ConvertedList& list = BundledListConverted();
        skipReason = list.skipReason;
        failure = list.failure;
        if (skipReason.empty() && failure.empty()) index = new AddressIndex(list.dir->path());
    }
    static void TearDownTestSuite()
    {
        delete index;
        index = nullptr;
    }
    void SetUp() override
    {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        ASSERT_TRUE(failure.empty()) << failure;
    }

    static std::vector<std::int32_t> codesOf(const std::string& written)
    {
        std::vector<std::int32_t> codes;
        for (const auto& row : index->match(cp(written)).rows)
            codes.push_back(row.zip);
        std::sort(codes.begin(), codes.end());
        return codes;
    }

    static inline AddressIndex* index = nullptr;
    static inline std::string skipReason, failure;
};

struct Case {
    const char* written;
    std::vector<std::int32_t> codes; // sorted; empty: nothing found
};

TEST_F(AddressOnRealList, WrittenFormsFindTheirCodes)
{
    const Case cases[] = {
        // The plain forms, numbers in every way they are written.
        { "東京都千代田区千代田1-1", { 1000001 } },
        { "東京都千代田区千代田１－１", { 1000001 } },
        { "東京都千代田区千代田一丁目一番一号", { 1000001 } },
        { "東京都千代田区千代田1丁目1-1", { 1000001 } },
        { "東京都　千代田区　千代田　１－１－１", { 1000001 } },
        { "とうきょうと千代田区千代田", {} }, // readings are not names
        // A code in front is read off and checked, not matched.
        { "〒100-0001 東京都千代田区千代田", { 1000001 } },
        { "1000001東京都千代田区千代田", { 1000001 } },
        // Without the prefecture; a city in two prefectures gives both.
        { "大阪市北区梅田3丁目1番1号 グランフロント大阪 5F", { 5300001 } },
        { "府中市宮西町1-1", { 1830022 } },
        { "府中市", { 1830000, 7260000 } },
        { "伊達市梅本町", { 520022 } },
        { "伊達市", { 520000, 9600600 } },
        { "福島県伊達市", { 9600600 } },
        // 郡 optional; the ward decides, the city alone leaves it open.
        { "北海道余市町黒川町", { 460003 } },
        { "北海道余市郡余市町黒川町", { 460003 } },
        { "札幌市大通西5", { 600042 } },
        { "北区梅田1-1", { 5300001 } }, // a ward alone: the town decides the city
        { "札幌市",
            { 10000, 30000, 40000, 40000, 50000, 60000, 600000, 620000, 630000, 650000 } }, // two wards share one
        // 大字 and 字 optional.
        { "日野市大字豊田123", { 1910051 } },
        { "沖縄県那覇市字安里1-2", { 9020067 } },
        // Ranges of 丁目, in digits, full width and kanji; 条 in Hokkaido.
        { "北海道札幌市中央区大通西5丁目", { 600042 } },
        { "札幌市中央区大通西２５丁目", { 640820 } },
        { "北海道札幌市中央区北一条西二丁目", { 600001 } },
        { "札幌市中央区北1条西20丁目1-1", { 640821 } },
        { "札幌市中央区北1条西2-1", { 600001 } },
        // Ranges of 番地, （その他） outside them, 以上.
        { "北海道札幌市南区常盤100", { 50865 } },
        { "北海道札幌市南区常盤200番地", { 50863 } },
        { "気仙沼市唐桑町西舞根250", { 9880927 } },
        { "気仙沼市唐桑町西舞根100", { 9880527 } },
        // Single addresses named in a note.
        { "名古屋市中村区名駅1-1-8", { 4530002 } },
        { "名古屋市中村区名駅4丁目7-1", { 4500002 } },
        // Buildings: the floor's row, the unknown floor's row, and the town's
        // row （次のビルを除く） when no building is named.
        { "東京都渋谷区恵比寿4-20-3 恵比寿ガーデンプレイス 5F", { 1506005 } },
        { "東京都渋谷区恵比寿4-20-3 恵比寿ガーデンプレイス５階", { 1506005 } },
        { "東京都渋谷区恵比寿4-20-3 恵比寿ガーデンプレイス", { 1506090 } },
        { "東京都渋谷区恵比寿4-20-3 恵比寿ガーデンプレイス 地下1階", { 1506090 } },
        { "東京都渋谷区恵比寿4-20 恵比寿ガーデンプレイスB1", { 1506090 } },
        { "東京都渋谷区恵比寿1-2-3", { 1500013 } },
        { "名古屋市中村区名駅4-7-1 ミッドランドスクエア 5F", { 4506205 } },
        // Kyoto: the town after its streets, the streets deciding between rows.
        { "京都市中京区河原町通三条下る山崎町", { 6048032 } },
        { "京都府京都市中京区三条通寺町東入石橋町", { 6048036 } },
        { "京都市中京区御池通小川西入石橋町", { 6040043 } },
        { "京都市中京区寺町通三条上ル石橋町", { 6048036 } },
        // The city found, no town: 「以下に掲載がない場合」 and its kin.
        { "東京都千代田区存在しない町1", { 1000000 } },
        { "長野県岡谷市", { 3940000 } },
        { "長野県岡谷市123", { 3940091 } },
        { "東京都利島村123", { 1000301 } },
        // A town whose rows all leave the number out: the city's row.
        { "旭川市１０条通３丁目", { 700000 } },
        { "旭川市１０条通10丁目", { 700040 } },
        // Nothing found is nothing.
        { "東京都ＸＹＺ", {} },
        { "こんにちは", {} },
        { "1000001", {} },
        { "", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(codesOf(c.written), c.codes) << c.written;
}

// Addresses as people write them that the list's rows hold less plainly:
// one table per kind of difficulty.
TEST_F(AddressOnRealList, NotesRuleRowsOut)
{
    const Case cases[] = {
        // 「２丁目１番１～２３号、２番」 holds 2丁目 alone: 3丁目 is （その他）.
        { "東京都新宿区西早稲田3丁目1-1", { 1690051 } },
        { "東京都新宿区西早稲田2丁目1-5", { 1620051 } },
        { "東京都新宿区西早稲田２－２－９", { 1620051 } },
        { "東京都新宿区西早稲田2丁目3番", { 1690051 } },
        // A range of 番地 and （その他）; 以上; a 丁目 range.
        { "北海道札幌市南区常盤131", { 50865 } },
        { "北海道札幌市南区常盤132", { 50863 } },
        { "札幌市北区北十七条西7丁目", { 600817 } },
        { "札幌市北区北十七条西6丁目", { 10017 } },
        // Iwate's 地割: 「第９地割～第１１地割」.
        { "岩手県宮古市川井第10地割5", { 282402 } },
        // A town without a note beside towns with 字 in theirs: all may hold
        // it until the 字 is written.
        { "岐阜県恵那市串原相走10", { 5097814 } },
        // A town split into （丁目） and （大字）: the 丁目 written decides.
        { "東京都日野市豊田3丁目1-1", { 1910053 } },
        { "東京都日野市大字豊田123", { 1910051 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(codesOf(c.written), c.codes) << c.written;
}

TEST_F(AddressOnRealList, VariantsAndShortcutsPeopleWrite)
{
    const Case cases[] = {
        // 大字 before a name that starts with 大.
        { "埼玉県八潮市大字大曽根100", { 3400834 } },
        { "大分県大分市大字大在123", { 8700266 } },
        // Characters the list writes one way.
        { "新潟県上越市藪野1", { 9430131 } },
        { "宮城県塩釜市", { 9850000 } },
        { "長崎県諌早市", { 8540000 } },
        { "長崎県諫早市", { 8540000 } },
        { "川崎市中原区木月祇園町1", { 2110033 } },
        // No 県; 町 left out; Sapporo's 条 shorthand, but not where the town
        // before the number exists (石山 4番14号).
        { "岩手盛岡市内丸10-1", { 200023 } },
        { "東京都江戸川区西小松川1-2", { 1320032 } },
        { "札幌市北区北１７西３－１", { 10017 } },
        { "札幌市豊平区月寒東２-１-１", { 620052 } },
        { "北海道札幌市南区石山4-14", { 50849 } },
        // A ward written whole is not its city and a town of the ward's name.
        { "大阪府大阪市福島区架空野8-1", { 5530000 } },
        { "大阪府大阪市中央区", { 5390000 } },
        // A former town's row for the rest of it.
        { "長崎県西海市大島町1", { 8572427 } },
        // The longest building named, and a floor after a part of it.
        { "東京都千代田区丸の内新丸の内ビルディング８階", { 1006508 } },
        { "東京都渋谷区恵比寿4-20-3 恵比寿ガーデンプレイスタワー15階", { 1506015 } },
        { "愛知県名古屋市中村区名駅ミッドランドスクエア高層棟１階", { 4506201 } },
        // A building after the numbers is no number.
        { "北海道足寄郡足寄町中矢205-6 第一ビル 3F", { 893731 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(codesOf(c.written), c.codes) << c.written;
}

TEST_F(AddressOnRealList, TextAroundTheAddress)
{
    const Case cases[] = {
        { "(本社)東京都千代田区千代田1-1", { 1000001 } },
        { "【会場】東京都千代田区千代田1-1", { 1000001 } },
        { "住所：千代田区千代田1-1", { 1000001 } },
        { "株式会社キヴォナ 東京都千代田区千代田1-1", { 1000001 } },
        { "〒100ｰ0001 東京都千代田区千代田", { 1000001 } },
        { "100 0001 東京都千代田区千代田", { 1000001 } },
        { "〒100―0001 東京都千代田区千代田", { 1000001 } },
        // Kyoto: descriptors between the streets and the town.
        { "京都市中京区河原町通三条上る二丁目下丸屋町", { 6040084, 6048006 } },
        { "京都府京都市上京区千本通中立売上る西側亀屋町", { 6028284 } },
        // Nothing that reads as an address is still nothing.
        { "(本社)", {} },
        { "【会場】こんにちは", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(codesOf(c.written), c.codes) << c.written;
}

TEST_F(AddressOnRealList, RowsCarryTheCleanAddressAndTheRest)
{
    const AddressAnswer answer = index->match(cp("〒150-0013 東京都渋谷区恵比寿4-20-3 恵比寿ガーデンプレイス 5F"));
    ASSERT_EQ(answer.rows.size(), 1u);
    EXPECT_EQ(Cp932ToUtf8(answer.rows[0].address), "東京都渋谷区恵比寿恵比寿ガーデンプレイス５階");
    EXPECT_EQ(Cp932ToUtf8(answer.rows[0].rest), "4-20-3 恵比寿ガーデンプレイス 5F");
    EXPECT_EQ(answer.writtenCode, 1500013);
    EXPECT_FALSE(answer.codeFits());
    EXPECT_NE(answer.rows[0].how.find("郵便番号が違う"), std::string::npos);

    const AddressAnswer ward = index->match(cp("北海道札幌市中央区北一条西二丁目３番地"));
    ASSERT_EQ(ward.rows.size(), 1u);
    EXPECT_EQ(Cp932ToUtf8(ward.rows[0].address), "北海道札幌市中央区北一条西");
    EXPECT_EQ(Cp932ToUtf8(ward.rows[0].rest), "二丁目３番地");
}

TEST_F(AddressOnRealList, ReadsAsAddress)
{
    EXPECT_TRUE(index->readsAsAddress(cp("東京都千代田区")));
    EXPECT_TRUE(index->readsAsAddress(cp("千代田区千代田1-1")));
    EXPECT_TRUE(index->readsAsAddress(cp("〒100-0001 千代田区千代田")));
    EXPECT_FALSE(index->readsAsAddress(cp("東京都"))); // a prefecture alone does not go on
    EXPECT_FALSE(index->readsAsAddress(cp("しぶや")));
    EXPECT_FALSE(index->readsAsAddress(cp("霞が関")));

    // The test without an index says no only where the index says no too:
    // to one character after an optional code.
    const struct {
        const char* text;
        bool may;
    } cases[] = {
        { "東京都千代田区", true },
        { "千代田区千代田1-1", true },
        { "北区x", true },
        { "津市", true },
        { "〒100-0001 北区", true },
        { "しぶや", true },
        { "町", false },
        { "ｶ", false },
        { "し", false },
        { " 北 ", false },
        { "〒100-0001 北", false },
        { "1000001", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AddressIndex::mayReadAsAddress(cp(c.text)), c.may);
        EXPECT_TRUE(!index->readsAsAddress(cp(c.text)) || AddressIndex::mayReadAsAddress(cp(c.text)));
    }
}

TEST_F(AddressOnRealList, CheckStates)
{
    struct Row {
        const char* address;
        const char* code;
        CheckState state;
        std::vector<std::int32_t> codes;
    } rows[] = {
        { "東京都千代田区千代田1-1", "100-0001", CheckState::Fits, { 1000001 } },
        // Another town's code (皇居外苑), in full-width digits.
        { "東京都千代田区千代田1-1", "１０００００２", CheckState::Differs, { 1000001 } },
        // No code written is not a wrong code.
        { "東京都千代田区千代田1-1", "", CheckState::NoCode, { 1000001 } },
        { "東京都千代田区千代田1-1", "abc", CheckState::Differs, { 1000001 } },
        // Without the office list, a code of no town may be an office's own: not corrected.
        { "東京都千代田区霞が関3-1-1", "100-8940", CheckState::OfficeListNeeded, {} },
        { "東京都千代田区千代田1-1", "１００００１０", CheckState::OfficeListNeeded, {} },
        { "東京都千代田区霞が関3-1-1", "100-0001", CheckState::Differs, { 1000013 } },
        { "〒100-0001 東京都千代田区千代田", "", CheckState::Fits, { 1000001 } },
        { "府中市", "726-0000", CheckState::Fits, { 7260000 } },
        { "府中市", "", CheckState::Several, { 1830000, 7260000 } },
        { "どこでもない", "100-0001", CheckState::NotFound, {} },
    };
    for (const auto& r : rows) {
        const CheckResult result = CheckAddress(*index, cp(r.address), cp(r.code));
        EXPECT_EQ(result.state, r.state) << r.address << " " << r.code;
        EXPECT_EQ(result.codes, r.codes) << r.address << " " << r.code;
    }
}

// Every row of the list, written as its envelope address (the notes dropped,
// a floor kept), finds its own code, and finds it alone unless another row
// with a different code reads the same once its notes are dropped.
TEST_F(AddressOnRealList, EveryRowFindsItselfAsWrittenOnAnEnvelope)
{
    struct Written {
        std::string address;
        std::int32_t zip;
        bool cityAlone;
    };
    std::vector<Written> rows;
    std::map<std::string, std::set<std::int32_t>> codesOfText;
    for (const TPrefectureRec& pref : ReadPrefecturesIn(BundledListConverted().dir->path()))
        for (const TCityRec& city : ReadCitiesIn(BundledListConverted().dir->path(), pref))
            for (const TTownRow& town : ReadTownRowsIn(BundledListConverted().dir->path(), city)) {
                // The whole name, as the rows shown and copied carry it.
                std::string place = pref.Name.str() + city.Name.str();
                Written w { CleanAddressText(place, town.Name), town.Rec.Zip, false };
                // A line that goes on with a note begun on the line before (the
                // city alone, or a list of streets), or a row for a number
                // right after the city, says too little to find the code.
                w.cityAlone = w.address == place || w.address.find(Utf8ToCp932("、").value()) != std::string::npos;
                codesOfText[w.address].insert(w.zip);
                rows.push_back(std::move(w));
            }
    ASSERT_GT(rows.size(), 100000u);
    std::size_t missing = 0, notAlone = 0;
    std::string shown;
    for (const Written& w : rows) {
        std::set<std::int32_t> found;
        for (const auto& row : index->match(w.address, true).rows)
            found.insert(row.zip);
        const bool own = found.count(w.zip) > 0 || w.cityAlone;
        const std::set<std::int32_t>& possible = codesOfText[w.address];
        // A row whose notes leave several codes possible may find them all.
        const bool alone = found.size() == 1
            || (possible.size() > 1 && std::includes(possible.begin(), possible.end(), found.begin(), found.end()));
        if (own && alone) continue;
        (own ? notAlone : missing) += 1;
        if (missing + notAlone <= 100) {
            shown += FormatZip7(w.zip) + " " + Cp932ToUtf8(w.address) + " ->";
            for (const std::int32_t z : found)
                shown += " " + FormatZip7(z);
            shown += "\n";
        }
    }
    EXPECT_EQ(missing + notAlone, 0u) << missing << " rows miss their code, " << notAlone << " find it among others:\n"
                                      << shown;
}

} // namespace
