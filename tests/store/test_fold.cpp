// Folding for the loose search, and the loose scan on a small list.
#include "StoreTestSupport.h"

#include "TextFold.h"

using namespace kivonatest;
using namespace storetest;

namespace {

TEST(Fold, WhatEachWritingFoldsTo)
{
    struct Case {
        std::string input; // code page 932 bytes
        FoldFor kind;
        std::u16string folded;
    };
    const auto N = FoldFor::Names;
    const auto R = FoldFor::Readings;
    const std::vector<Case> cases {
        { sj("しぶや"), R, u"シブヤ" }, { sj("ｼﾌﾞﾔ"), R, u"シブヤ" }, { sj("ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟﾊﾞ"), R, u"パピプペポバ" },
        { sj("ｳﾞｧ"), R, u"ヴァ" }, { sj("ｶ゛ｷ゜"), R, u"ガキ゜" }, // a full-width mark joins too; キ has no ゜ form
        { sj("ﾝﾞ"), R, u"ン゛" }, // no voiced ン: the mark stays
        { sj("１２ＡＢｃ（"), R, u"12ABc(" }, { sj("ｾﾝﾀｰ"), R, u"センター" }, { sj("センタ－"), R, u"センター" },
        { sj("1-2‐3―4─"), R, u"1ー2ー3ー4ー" }, { sj(" 渋　谷 "), N, u"渋谷" }, { sj("   　"), N, u"" }, { "", R, u"" },
        { sj("霞が関"), N, u"霞ケ関" }, { sj("霞ヶ関"), N, u"霞ケ関" }, { sj("霞ケ関"), N, u"霞ケ関" },
        { sj("霞ガ関"), N, u"霞ケ関" }, { sj("三ヵ所"), N, u"三ケ所" }, { sj("三カ所"), N, u"三ケ所" },
        { sj("ｶﾞｹﾞ"), N, u"ケゲ" }, // the mark joins first: ゲ is not the place-name ケ
        { sj("霞が関"), R, u"霞ガ関" }, // in readings が and ケ are different sounds
        { sj("ヶケ"), R, u"ヶケ" }, { "\x88", R, u"\uFFFD" }, // a double-byte character cut in half by a field's limit
        { "\x88"
          "1",
            R, u"\uFFFD1" }, // a lead byte before a byte that is no trail: the digit stays
        { "\xA0\xFD", R, u"\uFFFD\uFFFD" }, // bytes that are no character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Cp932ToUtf8(c.input));
        EXPECT_EQ(FoldText(c.input, c.kind), c.folded);
    }
}

// Every character of the code page that folds to a letter is among the
// characters the quick test of the scan looks for.
TEST(Fold, SourcesCoverEveryCharacterFoldingToTheLetter)
{
    for (const FoldFor kind : { FoldFor::Names, FoldFor::Readings }) {
        for (const char16_t letter : std::u16string_view(u"ケガチー1A町")) {
            const auto sources = FoldSources(letter, kind);
            const std::set<std::string> set(sources.begin(), sources.end());
            for (int lead = 0; lead < 256; ++lead) {
                for (int trail = -1; trail < 256; ++trail) {
                    std::string ch(1, static_cast<char>(lead));
                    if (trail >= 0) ch += static_cast<char>(trail);
                    const std::u16string folded = FoldText(ch, kind);
                    if (folded.size() != 1 || folded[0] != letter) continue;
                    // A two-byte text folding to one letter is one character, or one beside a space or a mark.
                    const bool found = set.count(ch) || set.count(ch.substr(0, 1)) || set.count(ch.substr(1));
                    EXPECT_TRUE(found) << "letter " << static_cast<int>(letter) << " from bytes " << lead << " "
                                       << trail;
                }
            }
        }
    }
}

class LooseScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto withReadings = [](Row r, std::string cityKana, std::string townKana) {
            r.cityKana = std::move(cityKana);
            r.townKana = std::move(townKana);
            return r;
        };
        const std::vector<Row> rows {
            withReadings(row("11201", "3501103", "埼玉県", "川越市", "霞ケ関東"), "ｶﾜｺﾞｴｼ", "ｶｽﾐｶﾞｾｷﾋｶﾞｼ"),
            withReadings(row("13101", "1000013", "東京都", "千代田区", "霞が関"), "ﾁﾖﾀﾞｸ", "ｶｽﾐｶﾞｾｷ"),
            withReadings(row("13113", "1500002", "東京都", "渋谷区", "渋谷"), "ｼﾌﾞﾔｸ", "ｼﾌﾞﾔ"),
            withReadings(row("13113", "1500001", "東京都", "渋谷区", "神宮前"), "ｼﾌﾞﾔｸ", "ｼﾞﾝｸﾞｳﾏｴ"),
            withReadings(row("13115", "1440000", "東京都", "大田区", "流通センター"), "ｵｵﾀｸ", "ﾘｭｳﾂｳｾﾝﾀｰ"),
            withReadings(row("13115", "1440001", "東京都", "大田区", "北１条"), "ｵｵﾀｸ", "ｷﾀ1ｼﾞｮｳ"),
        };
        ASSERT_IMPORTS(dir, joinRows(rows));
        DataDir = dir.dataDir();
        prefs = ReadPrefectures(dir / kPrefectureFile);
        ASSERT_EQ(prefs.size(), 2u);
    }
    std::vector<std::string> scan(std::string_view text)
    {
        std::vector<std::string> lines;
        for (const auto& hit : SearchTowns(DataDir, { std::string(text), prefs, true }))
            lines.push_back(Cp932ToUtf8(hit));
        return lines;
    }
    TempDir dir;
    std::vector<TPrefectureRec> prefs;
};

using Lines = std::vector<std::string>;

TEST_F(LooseScan, WhatTheTextFinds)
{
    const std::string kasumigaseki = "1000013,東京都千代田区霞が関";
    const std::string kawagoe = "3501103,埼玉県川越市霞ケ関東";
    const std::string shibuya = "1500002,東京都渋谷区渋谷", jingumae = "1500001,東京都渋谷区神宮前";
    const std::string center = "1440000,東京都大田区流通センター", kita = "1440001,東京都大田区北１条";
    struct Case {
        std::string text;
        Lines expected;
    };
    const std::vector<Case> cases {
        { "霞ヶ関", { kawagoe, kasumigaseki } }, // prefectures in file order
        { "霞が関", { kawagoe, kasumigaseki } },
        { "かすみがせき", { kawagoe, kasumigaseki } }, // the reading, in hiragana
        { "かすみけせき", {} }, // readings keep ケ and ガ apart
        { "ちよだくかすみ", { kasumigaseki } }, // city reading followed by town reading
        { "区霞ケ", { kasumigaseki } }, // city name followed by town name
        { "ｼﾌﾞﾔ", { shibuya, jingumae } }, { "しぶやくじんぐう", { jingumae } },
        { "センタ-", { center } }, // a hyphen for the long-vowel mark
        { "ｾﾝﾀｰ", { center } }, { "北1", { kita } }, // a half-width digit finds the full-width one
        { "じょう", { kita } }, { " 　", {} }, // folds to nothing: finds nothing
        { "", {} }, { "東京都", {} }, // the prefecture is not tested
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scan(sj(c.text)), c.expected);
    }
}

// Readings of single bytes are searched as bytes: where a voicing mark, a
// space or a two-byte character makes the bytes differ from the folded
// letters, the hits are still those of folding.
TEST(LooseScanReadings, BytesFindWhatFoldingFinds)
{
    auto town = [](std::string city, std::string zip, std::string cityName, std::string cityKana, std::string name,
                    std::string kana) {
        Row r = row(std::move(city), std::move(zip), "東京都", std::move(cityName), std::move(name));
        r.cityKana = std::move(cityKana);
        r.townKana = std::move(kana);
        return r;
    };
    const std::vector<Row> rows {
        town("13101", "1000001", "千代田区", "ｶ", "一", "ﾞｲ"), // a mark after the city: not joined to its カ
        town("13102", "1030002", "中央区", "ﾁﾕｳｵｳｸ", "二", "ｶﾞｲ"),
        town("13102", "1030003", "中央区", "ﾁﾕｳｵｳｸ", "三", "ﾊﾟｰｸ"),
        town("13102", "1030004", "中央区", "ﾁﾕｳｵｳｸ", "四", "ｱ ｲ"),
        town("13102", "1030005", "中央区", "ﾁﾕｳｵｳｸ", "五", "ｶ ﾞｷ"), // a space between letter and mark
        town("13102", "1030006", "中央区", "ﾁﾕｳｵｳｸ", "六", "ﾀﾞｲ１"), // a full-width digit
        town("13102", "1030007", "中央区", "ﾁﾕｳｵｳｸ", "七", "ﾀﾞｲｶﾞｸﾏｴﾁｮｳ"),
    };
    TempDir dir;
    ASSERT_IMPORTS(dir, joinRows(rows));
    const auto prefs = ReadPrefectures(dir / kPrefectureFile);
    struct Case {
        std::string text;
        std::vector<std::string> zips;
    };
    const std::vector<Case> cases {
        { "が", { "1030002", "1030007" } },
        { "か", { "1000001", "1030005" } },
        { "゛", { "1000001", "1030005" } }, // a lone mark: only where it stands alone
        { "は", {} },
        { "ぱーく", { "1030003" } },
        { "くぱ", { "1030003" } }, // across city and town
        { "あい", { "1030004" } },
        { "だい1", { "1030006" } },
        { "だい", { "1030006", "1030007" } },
        { "くた", {} }, // ﾀﾞ is ダ, not タ
        { "だいがくまえちょう", { "1030007" } },
        { "ちゆうおうくだいが", { "1030007" } }, // more than eight bytes
        { "ちゆうおうくだいか", {} },
    };
    DataDir = dir.dataDir();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> zips;
        for (const auto& hit : SearchTowns(DataDir, { sj(c.text), prefs, true }))
            zips.push_back(hit.substr(0, 7));
        EXPECT_EQ(zips, c.zips);
    }
}

TEST_F(LooseScan, FailsAsTheExactScanDoes)
{
    for (const char* name : { kCityFile, kTownFile }) {
        SCOPED_TRACE(name);
        TempDir other;
        ASSERT_IMPORTS(other, joinRows(smallList()));
        fs::remove(other / name);
        DataDir = other.dataDir();
        EXPECT_THROW(SearchTowns(DataDir, { sj("北"), prefs, true }), StoreError);
        EXPECT_THROW(SearchTowns(DataDir, { sj(" "), prefs, true }), StoreError) << "a text that folds to nothing too";
    }
    TPrefectureRec beyond = prefs[0];
    beyond.FirstCity = 1000;
    EXPECT_THROW(SearchTowns(DataDir, { sj("北"), { beyond }, true }), StoreError);
}

} // namespace
