// Folding for the loose search, and the loose scan on a small list.
#include "StoreTestSupport.h"

#include "files/FullReadings.h"
#include "text/TextFold.h"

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
        { sj("ｳﾞｧ"), R, u"ヴア" }, { sj("ｶ゛ｷ゜"), R, u"ガキ゜" }, // a full-width mark joins too; キ has no ゜ form
        { sj("ﾝﾞ"), R, u"ン゛" }, // no voiced ン: the mark stays
        { sj("１２ＡＢｃ（"), R, u"12abc(" }, { sj("ｾﾝﾀｰ"), R, u"センター" }, { sj("センタ－"), R, u"センター" },
        { sj("1-2‐3―4─"), R, u"1ー2ー3ー4ー" }, { sj(" 渋　谷 "), N, u"渋谷" }, { sj("   　"), N, u"" }, { "", R, u"" },
        { sj("霞が関"), N, u"霞ケ関" }, { sj("霞ヶ関"), N, u"霞ケ関" }, { sj("霞ケ関"), N, u"霞ケ関" },
        { sj("霞ガ関"), N, u"霞ケ関" }, { sj("三ヵ所"), N, u"3ケ所" }, { sj("三カ所"), N, u"3ケ所" },
        { sj("ｶﾞｹﾞ"), N, u"ガゲ" }, // not between kanji: no particle
        { sj("霞が関"), R, u"霞ガ関" }, // in readings が and ケ are different sounds
        { sj("ヶケ"), R, u"ケケ" }, { "\x88", R, u"\uFFFD" }, // a double-byte character cut in half by a field's limit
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
    for (const FoldFor kind : { FoldFor::Names, FoldFor::Readings, FoldFor::RomajiReadings }) {
        for (const char16_t letter : std::u16string_view(u"ケガチー1A町ッョ")) {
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

// Forms of one character, of a number, of a kana, that names or readings treat as one.
TEST(Fold, TablesOfWhatIsOne)
{
    struct Case {
        FoldFor kind;
        std::vector<const char*> same;
    };
    const auto N = FoldFor::Names;
    const auto R = FoldFor::Readings;
    const std::vector<Case> cases {
        // Old and new forms.
        { N, { "髙", "高" } },
        { N, { "﨑", "崎" } },
        { N, { "邊", "邉", "辺" } },
        { N, { "澤", "沢" } },
        { N, { "龍", "竜" } },
        { N, { "德", "徳" } },
        { N, { "濵", "濱", "浜" } },
        { N, { "瀨", "瀬" } },
        { N, { "栁", "柳" } },
        { N, { "槇", "槙" } },
        { N, { "曾", "曽" } },
        { N, { "舘", "館" } },
        { N, { "嶋", "島" } },
        { N, { "冨", "富" } },
        { N, { "國", "国" } },
        { N, { "齋", "齊", "斎", "斉" } },
        // Numbers up to the tens.
        { N, { "北1条西", "北一条西", "北１条西" } },
        { N, { "３条", "三条", "3条" } },
        { N, { "二十一", "21" } },
        { N, { "十", "10" } },
        { N, { "十五", "15" } },
        { N, { "九十九里", "99里" } },
        { N, { "二十", "20" } },
        // The particle between kanji (digits count as kanji).
        { N, { "霞が関", "霞ヶ関", "霞ケ関", "霞ヵ関", "霞ガ関", "霞カ関" } },
        { N, { "八ケ岳", "8ヶ岳", "八が岳" } },
        // Small kana, in readings.
        { R, { "さつぽろ", "さっぽろ", "ｻｯﾎﾟﾛ" } },
        { R, { "きよう", "きょう" } },
        { R, { "ヶ", "ケ" } },
        { R, { "ヵ", "カ" } },
        // And in names: 四ッ谷 is 四ツ谷.
        { N, { "四ッ谷", "四ツ谷", "四ｯ谷", "四ﾂ谷" } },
        { N, { "ジェイアール", "ジエイアール" } },
        // Readings as romaji reads them keep small kana small; the rest folds as readings do.
        { FoldFor::RomajiReadings, { "きょう", "キョウ", "ｷｮｳ" } },
        { FoldFor::RomajiReadings, { "ｶﾞｸｴﾝ", "がくえん" } },
        // Case.
        { N, { "ABC", "abc", "ＡＢＣ", "ａｂｃ" } },
    };
    for (const auto& c : cases) {
        const std::u16string first = FoldText(sj(c.same[0]), c.kind);
        for (const char* other : c.same)
            EXPECT_EQ(FoldText(sj(other), c.kind), first) << c.same[0] << " / " << other;
    }
    // What stays apart.
    const std::vector<std::pair<const char*, const char*>> apart {
        { "かない", "ケない" }, // the particle is only between kanji
        { "掲載がない", "掲載ケない" }, { "一二", "12x" }, { "霞が関", "霞力関" }, // 力 is a kanji
    };
    for (const auto& [a, b] : apart)
        EXPECT_NE(FoldText(sj(a), FoldFor::Names), FoldText(sj(b), FoldFor::Names)) << a << " / " << b;
    for (const auto& [a, b] : { std::pair { "ｷｮｳ", "ｷﾖｳ" }, std::pair { "ﾎｯｶｲﾄﾞｳ", "ﾎﾂｶｲﾄﾞｳ" } })
        EXPECT_NE(FoldText(sj(a), FoldFor::RomajiReadings), FoldText(sj(b), FoldFor::RomajiReadings))
            << a << " / " << b;
}

TEST(Fold, RomajiTable)
{
    struct Case {
        std::u16string_view latin;
        std::u16string_view kana; // small kana where romaji tells them
    };
    const std::vector<Case> cases {
        { u"shibuya", u"シブヤ" },
        { u"sibuya", u"シブヤ" },
        { u"sapporo", u"サッポロ" },
        { u"kasumigaseki", u"カスミガセキ" },
        { u"tyuuou", u"チュウオウ" },
        { u"chuo", u"チュオ" },
        { u"shinbashi", u"シンバシ" },
        { u"shimbashi", u"シンバシ" },
        { u"kan'ichi", u"カンイチ" },
        { u"kanichi", u"カニチ" },
        { u"tsukuba", u"ツクバ" },
        { u"tukuba", u"ツクバ" },
        { u"fujisawa", u"フジサワ" },
        { u"huzisawa", u"フジサワ" },
        { u"jiyuugaoka", u"ジユウガオカ" },
        { u"zyo", u"ジョ" },
        { u"ryo", u"リョ" },
        { u"matcha", u"マッチャ" },
        { u"honmachi", u"ホンマチ" },
        { u"n", u"ン" },
        { u"tokyo", u"トキョ" },
        { u"tokiyo", u"トキヨ" },
    };
    for (const auto& c : cases) {
        const auto kana = RomajiToKana(c.latin);
        ASSERT_TRUE(kana) << std::string(c.latin.begin(), c.latin.end());
        EXPECT_EQ(*kana, c.kana) << std::string(c.latin.begin(), c.latin.end());
    }
    for (const std::u16string_view notRomaji : { u"xq", u"q", u"l" })
        EXPECT_FALSE(RomajiToKana(notRomaji)) << std::string(notRomaji.begin(), notRomaji.end());
    // Long vowels as romaji writes them, on both sides.
    std::u16string a = u"チュウオウ", b = u"チュオ", c = u"オオサカ", d = u"トーキョー";
    a.resize(CollapseLongVowels(a.data(), a.size()));
    b.resize(CollapseLongVowels(b.data(), b.size()));
    c.resize(CollapseLongVowels(c.data(), c.size()));
    d.resize(CollapseLongVowels(d.data(), d.size()));
    EXPECT_EQ(a, b);
    EXPECT_EQ(c, u"オサカ");
    EXPECT_EQ(d, u"トキョ");
}

// What a person types that the code page lacks is written as it holds it.
TEST(Fold, TypedTextIntoTheCodePage)
{
    const std::vector<std::pair<const char*, const char*>> cases {
        { "ゔ", "ヴ" },
        { "ゕゖ", "ヵヶ" },
        { "〜", "～" },
        { "ㇱ", "シ" },
        { "𠮷田", "吉田" },
        { "−", "－" },
        { "渋谷", "渋谷" },
        { "shibuya", "shibuya" },
    };
    for (const auto& [typed, held] : cases) {
        const auto cp932 = LooseSearchTextToCp932(typed);
        ASSERT_TRUE(cp932) << typed;
        EXPECT_EQ(*cp932, sj(held)) << typed;
    }
    EXPECT_FALSE(LooseSearchTextToCp932("한")) << "a character with no form in the code page";
}

TEST(Fold, WrittenAddressIntoTheCodePage)
{
    const std::vector<std::pair<const char*, const char*>> cases {
        { "加納町6\u20135\u20121", "加納町6-5-1" }, // en dash, figure dash
        { "葛\U000E0100飾区", "葛飾区" }, // a variation selector
        { "戸\uFA10", "戸塚" }, // a compatibility ideograph
        { "巿川麴町飛驒", "市川麹町飛騨" }, { "𠮷田", "吉田" },
        { "東京\U0001F600都", "東京〓都" }, // no form: the reading stops there
        { "a\xff\x41", "a〓A" }, // no UTF-8
    };
    for (const auto& [written, held] : cases)
        EXPECT_EQ(WrittenTextToCp932(written), sj(held)) << written;
    // The code page's own IBM extension folds as its unified form does.
    EXPECT_EQ(FoldText(sj("戸\uFA10"), FoldFor::Names), FoldText(sj("戸塚"), FoldFor::Names));
}

// The code page 932 bytes of folded units, to fold them again.
std::string toCp932(const std::u16string& units)
{
    std::string utf8;
    for (const char16_t u : units) {
        if (u < 0x80) {
            utf8 += static_cast<char>(u);
        } else if (u < 0x800) {
            utf8 += static_cast<char>(0xC0 | (u >> 6));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (u >> 12));
            utf8 += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return Utf8ToCp932(utf8).value_or(std::string());
}

// Folding a folded text changes nothing: every character of the code page,
// alone, before each mark (with and without a space between), and between
// two kanji where a particle would fold.
TEST(Fold, FoldingTwiceIsFoldingOnce)
{
    std::vector<std::string> characters;
    for (int lead = 0; lead < 256; ++lead) {
        if (!IsCp932LeadByte(static_cast<unsigned char>(lead))) {
            characters.emplace_back(1, static_cast<char>(lead));
            continue;
        }
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const std::string ch { static_cast<char>(lead), static_cast<char>(trail) };
            if (DecodeCp932Char(ch).codePoint != 0) characters.push_back(ch);
        }
    }
    ASSERT_GT(characters.size(), 7000u);
    const std::vector<std::pair<std::string, std::string>> contexts {
        { "", "" },
        { "", sj("ﾞ") },
        { "", sj(" ﾞ") },
        { "", sj("゛") },
        { "", sj("　゜") },
        { "", sj("ﾟ") },
        { sj("霞"), sj("関") },
        { sj("八"), sj("十") },
        { sj("十"), sj("ﾞ") },
    };
    std::size_t checked = 0;
    for (const FoldFor kind : { FoldFor::Names, FoldFor::Readings, FoldFor::RomajiReadings }) {
        for (const auto& ch : characters) {
            for (const auto& [before, after] : contexts) {
                const std::u16string once = FoldText(before + ch + after, kind);
                if (once.find(u'\uFFFD') != std::u16string::npos) continue; // no character to write back
                const std::string written = toCp932(once);
                ASSERT_FALSE(written.empty() && !once.empty()) << Cp932ToUtf8(before + ch + after);
                ASSERT_EQ(FoldText(written, kind), once) << Cp932ToUtf8(before + ch + after);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100000u);
    for (const char* text : { "ｶ ﾞ", "ヶ゛", "ｶ　゛" })
        EXPECT_EQ(
            FoldText(toCp932(FoldText(sj(text), FoldFor::Names)), FoldFor::Names), FoldText(sj(text), FoldFor::Names))
            << text;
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
        { "霞が関", { kasumigaseki, kawagoe } }, // the exact hit first
        { "かすみがせき", { kawagoe, kasumigaseki } }, // the reading, in hiragana
        { "かすみけせき", {} }, // readings keep ケ and ガ apart
        { "ちよだくかすみ", { kasumigaseki } }, // city reading followed by town reading
        { "区霞ケ", { kasumigaseki } }, // city name followed by town name
        { "ｼﾌﾞﾔ", { shibuya, jingumae } }, { "しぶやくじんぐう", { jingumae } },
        { "センタ-", { center } }, // a hyphen for the long-vowel mark
        { "ｾﾝﾀｰ", { center } }, { "北1", { kita } }, // a half-width digit finds the full-width one
        { "じょう", {} }, // a reading matches from its start
        { "きた1じょう", { kita } }, { " 　", {} }, // folds to nothing: finds nothing
        { "", {} }, { "東京都", {} }, // the prefecture is not tested
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scan(sj(c.text)), c.expected);
    }
}

// Readings around voicing marks, spaces and two-byte characters: a mark
// joins its letter across a space, never across the join of city and town,
// and a reading matches from its start.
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
        town("13102", "1030008", "中央区", "ﾁﾕｳｵｳｸ", "八", "   ｼﾞﾖｳ"), // spaces before a voiced letter
        town("13102", "1030009", "中央区", "ﾁﾕｳｵｳｸ", "九", "ｵｰｰｰｰｰｰｻｶﾏﾁ"), // long vowels romaji drops
    };
    TempDir dir;
    ASSERT_IMPORTS(dir, joinRows(rows));
    const auto prefs = ReadPrefectures(dir / kPrefectureFile);
    struct Case {
        std::string text;
        std::vector<std::string> zips;
    };
    const std::vector<Case> cases {
        { "が", { "1030002", "1030005" } }, // ｶ ﾞｷ is ガキ
        { "か", { "1000001" } }, // the city's reading
        { "゛", { "1000001" } }, // a lone mark: only where it stands alone
        { "は", {} },
        { "ぱーく", { "1030003" } },
        { "くぱ", {} }, // inside the join of city and town
        { "ちゆうおうくぱ", { "1030003" } }, // across city and town
        { "あい", { "1030004" } },
        { "だい1", { "1030006" } },
        { "だい", { "1030006", "1030007" } },
        { "くた", {} }, // ﾀﾞ is ダ, not タ
        { "だいがくまえちょう", { "1030007" } },
        { "ちゆうおうくだいが", { "1030007" } }, // more than eight bytes
        { "ちゆうおうくだいか", {} },
        { "し", {} }, // ｼﾞ is ジ, however far in it starts
        { "じよう", { "1030008" } },
        { "osaka", { "1030009" } },
        { "oosakamachi", { "1030009" } },
        { "osakama", { "1030009" } },
        { "osakamu", {} },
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

// Readings longer than a record holds are kept whole in the set's own file,
// which belongs to the set as the data files do.
TEST(LooseScanReadings, FullReadingsBelongToTheSet)
{
    Row r = row("13102", "1030007", "東京都", "中央区", "大学前");
    r.cityKana = "ﾁﾕｳｵｳｸ";
    r.townKana = "ﾀﾞｲｶﾞｸﾏｴﾁｮｳﾋｶﾞｼｶﾞﾜﾉﾐﾅﾐｶﾞﾜ"; // 26 bytes
    TempDir dir;
    ASSERT_IMPORTS(dir, joinRows({ r }));
    const auto prefs = ReadPrefectures(dir / kPrefectureFile);
    auto loose = [&](const char* text) { return SearchTowns(dir.path(), { sj(text), prefs, true }).size(); };
    EXPECT_EQ(loose("だいがくまえちょうひがしがわのみなみがわ"), 1u);
    EXPECT_EQ(loose("だいがくまえちょうひがしがわのみなみがわら"), 0u);

    // Another import's readings beside this set: reported, not read.
    const std::string own = readFile(dir / kFullReadingsFile);
    std::string other = own;
    other.back() = 'X';
    writeFile(dir / kFullReadingsFile, other);
    EXPECT_THROW(loose("だいがく"), StoreError);
    EXPECT_EQ(SearchTowns(dir.path(), { sj("大学"), prefs }).size(), 1u) << "the exact search does not need them";
    writeFile(dir / kFullReadingsFile, own);
    EXPECT_EQ(loose("だいがく"), 1u);

    // A set that does not list them (made before them) is searched without them.
    std::string info = readFile(dir / kSetInfoFile);
    info.erase(info.find("file readings.dat"));
    writeFile(dir / kSetInfoFile, info);
    writeFile(dir / kFullReadingsFile, other);
    EXPECT_EQ(loose("だいがくまえちょうひがしがわ"), 1u) << "the 20 bytes of the record";
    EXPECT_EQ(loose("だいがくまえちょうひがしがわのみなみがわ"), 0u);
}

// A letter is found wherever it stands in a name, up to the field's last
// byte, and in the city's name.
TEST(LooseScanNames, LetterAnywhereInTheName)
{
    std::vector<Row> rows;
    for (int length = 1; length <= 30; ++length) {
        std::string name;
        for (int i = 1; i < length; ++i)
            name += "一";
        name += "シ";
        rows.push_back(row("13101", std::to_string(1000000 + length), "東京都", "千代田区", name));
    }
    rows.push_back(row("13102", "1030000", "東京都", "シ区", "一"));
    TempDir dir;
    ASSERT_IMPORTS(dir, joinRows(rows));
    const auto prefs = ReadPrefectures(dir / kPrefectureFile);
    for (const char* text : { "し", "ｼ", "シ" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SearchTowns(dir.path(), { sj(text), prefs, true }).size(), rows.size());
    }
    EXPECT_TRUE(SearchTowns(dir.path(), { sj("ス"), prefs, true }).empty());
}

// The whole readings are looked up as the walk goes, in whatever order the
// prefectures are asked for.
TEST(LooseScanReadings, FullReadingsInAnyOrderOfPrefectures)
{
    Row tokyo = row("13102", "1030007", "東京都", "中央区", "大学前");
    tokyo.cityKana = "ﾁﾕｳｵｳｸ";
    tokyo.townKana = "ﾀﾞｲｶﾞｸﾏｴﾁｮｳﾋｶﾞｼｶﾞﾜﾉﾐﾅﾐｶﾞﾜ";
    Row saitama = row("11201", "3501103", "埼玉県", "川越市", "霞ケ関東");
    saitama.cityKana = "ｶﾜｺﾞｴｼ";
    saitama.townKana = "ｶｽﾐｶﾞｾｷﾋｶﾞｼﾉﾐﾅﾐﾉｷﾀﾉﾆｼｶﾞﾜ";
    TempDir dir;
    ASSERT_IMPORTS(dir, joinRows({ saitama, tokyo }));
    auto prefs = ReadPrefectures(dir / kPrefectureFile);
    ASSERT_EQ(prefs.size(), 2u);
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        for (const char* text :
            { "だいがくまえちょうひがしがわのみなみがわ", "かすみがせきひがしのみなみのきたのにしがわ" })
            EXPECT_EQ(SearchTowns(dir.path(), { sj(text), prefs, true }).size(), 1u) << text;
        std::reverse(prefs.begin(), prefs.end());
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
