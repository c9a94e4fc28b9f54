// The rules of folding (TextFold.h) as tables of every code page 932 byte and
// pair: what each folds to, and for each folded letter the characters that
// fold to it. Internal to the store: TextFoldTableGen builds the tables from
// these rules at build time, and TextFold.cpp reads what it wrote.
#pragma once

#include "text/Cp932.h"
#include "text/TextFold.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace textfoldrules {

inline constexpr char16_t kDropped = 0; // spaces
inline constexpr char16_t kBadPair = 0xFFFF; // a lead byte whose trail byte makes no character
inline constexpr char16_t kReplacement = 0xFFFD;
inline constexpr char16_t kLongVowel = 0x30FC; // ー
inline constexpr char16_t kVoicedMark = 0x309B; // ゛
inline constexpr char16_t kSemiVoicedMark = 0x309C; // ゜
inline constexpr char16_t kParticle = u'ケ';

// U+FF61 to U+FF9F, the half-width katakana and their punctuation, in full width.
inline constexpr char16_t kHalfWidthKana[] = u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
                                             u"ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
static_assert(std::size(kHalfWidthKana) - 1 == 0xFF9F - 0xFF61 + 1);

// Old (traditional) and variant forms of a character, each with the form it
// folds to, both in code page 932. The pairs follow the traditional forms that
// the 常用漢字表 (Cabinet notice, 2010) gives in brackets and the variants of
// the 人名用漢字 (戸籍法施行規則 別表第二), and for the IBM extensions of the code
// page (髙, 﨑, 德, 濵, 栁 ...) their standard forms as Unihan's kZVariant and
// kSemanticVariant give them. 齋, 齊, 斎 and 斉 are one, as in family names.
inline constexpr std::u16string_view kOldForms
    = u"髙高﨑崎嵜崎邊辺邉辺澤沢龍竜德徳濵浜濱浜瀨瀬栁柳槇槙曾曽舘館嶋島嶌島冨富國国齋斉齊斉斎斉廣広濟済會会榮栄"
      u"櫻桜驛駅縣県豐豊惠恵藏蔵壽寿淺浅關関與与萬万寶宝眞真瀧滝條条靜静樂楽圓円黑黒佛仏來来兒児學学實実澁渋峯峰"
      u"淸清靑青增増桒桑鄕郷郞郎﨔欅氣気舊旧濤涛嶽岳凜凛檜桧杦杉邨村乘乗傳伝亞亜惡悪團団單単彌弥廳庁檢検燈灯狹狭"
      u"禮礼稻稲穗穂繩縄聲声臺台舍舎莊荘螢蛍蠣蛎譽誉辯弁瓣弁鐵鉄靈霊髮髪鹽塩麥麦龜亀兩両區区徑径戀恋拜拝擧挙敎教"
      u"晝昼棧桟歸帰淨浄溪渓燒焼爲為當当發発盜盗碎砕祕秘絲糸經経缺欠薰薫藝芸蟲虫裝装覺覚觀観讀読豫予賣売轉転遲遅"
      u"醫医釀醸錢銭鑛鉱隨随險険雙双雜雑顯顕飮飲驗験體体黨党齒歯將将冩写卷巻效効壹壱寢寝對対專専屆届峽峡巖巌帶帯"
      u"廢廃彈弾從従惱悩擔担攝摂晉晋曉暁殘残沒没濕湿灣湾犧犠獵猟瑤瑶畫画疊畳盡尽礦鉱祿禄禪禅穩穏竊窃粹粋縱縦總総"
      u"纖繊聽聴肅粛腦脳臟臓莖茎藥薬處処衞衛襃褒覽覧證証贊賛踐践輕軽辭辞遞逓鄰隣醉酔鎭鎮陷陥顏顔驅駆鷄鶏麪麺齡齢"
      u"凉涼囘回舖舗蘆芦";
static_assert(kOldForms.size() % 2 == 0);

// The compatibility ideographs (U+F900 to U+FAFF) with their unified forms,
// where the code page holds those: 塚 (U+FA10, an IBM extension) is 塚.
inline constexpr std::u16string_view kCompatibilityForms
    = u"豈豈更更車車賈賈滑滑串串句句龜龜龜龜契契金金喇喇奈奈懶懶癩癩羅羅蘿蘿螺螺裸裸邏邏"
      u"樂樂洛洛烙烙珞珞落落酪酪駱駱亂亂卵卵欄欄爛爛蘭蘭鸞鸞嵐嵐濫濫藍藍襤襤拉拉臘臘廊廊"
      u"朗朗浪浪狼狼郎郎來來冷冷勞勞櫓櫓爐爐盧盧老老蘆蘆虜虜路路露露魯魯鷺鷺碌碌祿祿綠綠"
      u"鹿鹿論論壟壟弄弄籠籠聾聾牢牢磊磊賂賂雷雷壘壘樓樓漏漏累累縷縷陋陋勒勒肋肋凜凜凌凌"
      u"稜稜綾綾菱菱陵陵讀讀拏拏樂樂諾諾丹丹寧寧怒怒率率異異北北便便復復不不泌泌數數索索"
      u"參參塞塞省省葉葉殺殺辰辰沈沈拾拾若若掠掠略略亮亮兩兩凉凉梁梁糧糧良良諒諒量量勵勵"
      u"呂呂女女廬廬旅旅濾濾礪礪閭閭驪驪麗麗黎黎力力轢轢年年憐憐戀戀撚撚漣漣煉煉璉璉練練"
      u"聯聯輦輦蓮蓮連連列列劣劣咽咽烈烈裂裂廉廉念念捻捻簾簾獵獵令令囹囹寧寧嶺嶺怜怜玲玲"
      u"瑩瑩羚羚聆聆鈴鈴零零靈靈領領例例禮禮醴醴隸隸惡惡了了僚僚寮寮尿尿料料樂樂燎燎療療"
      u"蓼蓼遼遼龍龍暈暈阮阮劉劉柳柳流流溜溜琉琉留留硫硫紐紐類類六六戮戮陸陸倫倫崙崙淪淪"
      u"輪輪律律慄慄栗栗率率隆隆利利吏吏履履易易李李梨梨泥泥理理痢痢罹罹裏裏裡裡里里離離"
      u"匿匿溺溺吝吝燐燐藺藺隣隣鱗鱗麟麟林林淋淋臨臨立立笠笠粒粒炙炙識識什什茶茶刺刺切切"
      u"度度拓拓糖糖宅宅洞洞暴暴輻輻行行降降見見廓廓兀兀塚塚晴晴猪猪益益礼礼神神祥祥福福"
      u"靖靖精精羽羽諸諸逸逸都都飯飯飼飼館館鶴鶴郞郞隷隷侮侮僧僧免免勉勉勤勤卑卑喝喝嘆嘆"
      u"器器塀塀墨墨層層屮屮悔悔慨慨憎憎懲懲敏敏既既暑暑梅梅海海渚渚漢漢煮煮琢琢碑碑社社"
      u"祉祉祈祈祐祐祖祖祝祝禍禍禎禎穀穀突突節節練練縉縉繁繁署署者者臭臭著著褐褐視視謁謁"
      u"謹謹賓賓贈贈逸逸難難響響頻頻恵恵舘舘並並况况全全充充冀冀勇勇勺勺喝喝喙喙塚塚墳墳"
      u"奄奄奔奔婢婢彩彩徭徭惘惘慎慎愈愈憎憎懲懲戴戴揄揄搜搜敖敖晴晴朗朗望望杖杖歹歹殺殺"
      u"流流滋滋漢漢瀞瀞煮煮爵爵犯犯猪猪画画瘟瘟益益盛盛直直着着節節絛絛練練者者荒荒華華"
      u"襁襁覆覆視視調調諸諸請請謁謁諾諾諭諭謹謹變變贈贈輸輸遲遲難難靖靖響響頻頻龜龜";
static_assert(kCompatibilityForms.size() % 2 == 0);

// Small kana and the large ones they are typed as.
inline constexpr std::u16string_view kSmallKana = u"ァアィイゥウェエォオッツャヤュユョヨヮワヵカヶケ";

// What folding makes of one character, voicing marks and context aside.
inline char16_t foldCodePoint(char32_t cp)
{
    if (cp == 0) return kReplacement;
    if (cp == U' ' || cp == U'\u3000') return kDropped;
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFF01 - 0x21; // full-width ASCII
    if (cp >= U'A' && cp <= U'Z') cp += U'a' - U'A';
    if (cp >= 0xFF61 && cp <= 0xFF9F) cp = kHalfWidthKana[cp - 0xFF61];
    if ((cp >= 0x3041 && cp <= 0x3096) || cp == 0x309D || cp == 0x309E) cp += 0x60; // hiragana
    switch (cp) {
    case U'-':
    case U'\u2010': // ‐
    case U'\u2011':
    case U'\u2012':
    case U'\u2013':
    case U'\u2014':
    case U'\u2015': // ―
    case U'\u2212':
    case U'\u2500': // ─
    case U'\u2501':
        return kLongVowel;
    default:
        break;
    }
    return cp > 0xFFFF ? kReplacement : static_cast<char16_t>(cp);
}

// Katakana that take a voicing mark, from ウ to ホ.
inline constexpr char16_t kFirstVoiceable = 0x30A6;
inline constexpr char16_t kLastVoiceable = 0x30DB;

inline bool isKanji(char16_t u)
{
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0xF900 && u <= 0xFAFF) || u == u'々'
        || u == u'〆' || u == u'〇';
}

// Beside a place-name particle: a kanji or a digit (八ケ岳 folds to 8ケ岳).
inline bool kanjiLike(char16_t u)
{
    return isKanji(u) || (u >= u'0' && u <= u'9');
}

inline bool particleCandidate(char16_t u)
{
    return u == u'ケ' || u == u'ヶ' || u == u'ヵ' || u == u'カ' || u == u'ガ';
}

// The value of a kanji numeral 〇 to 九, -1 for any other character.
inline int numeralValue(char16_t u)
{
    static constexpr std::u16string_view kNumerals = u"〇一二三四五六七八九";
    const std::size_t i = kNumerals.find(u);
    return i == std::u16string_view::npos ? -1 : static_cast<int>(i);
}

// The tables' index of a kind.
inline constexpr int kKinds = 3;
inline int kindIndex(FoldFor kind)
{
    return kind == FoldFor::Names ? 0 : kind == FoldFor::Readings ? 1 : 2;
}

// What each byte and pair folds to, built from the rules above: run by
// TextFoldTableGen at build time, whose tables the program reads.
struct FoldTable {
    // Per kind (Names, Readings, RomajiReadings): what each single byte and each pair fold to.
    std::array<std::array<char16_t, 256>, kKinds> single {};
    // Index into `pairs` of a lead byte, -1 for a byte that stands alone.
    std::array<std::int8_t, 256> lead {};
    std::array<std::array<std::array<char16_t, 256>, 60>, kKinds> pairs {};
    // The letter with ゛ and with ゜, 0 where it has none.
    std::array<char16_t, kLastVoiceable - kFirstVoiceable + 1> voiced {}, semiVoiced {};

    FoldTable()
    {
        std::unordered_map<char16_t, char16_t> oldForms, small;
        for (std::size_t i = 0; i < kCompatibilityForms.size(); i += 2)
            oldForms[kCompatibilityForms[i]] = kCompatibilityForms[i + 1];
        for (std::size_t i = 0; i < kOldForms.size(); i += 2)
            oldForms[kOldForms[i]] = kOldForms[i + 1];
        for (std::size_t i = 0; i < kSmallKana.size(); i += 2)
            small[kSmallKana[i]] = kSmallKana[i + 1];
        const auto mapped = [](const std::unordered_map<char16_t, char16_t>& map, char16_t u) {
            const auto it = map.find(u);
            return it == map.end() ? u : it->second;
        };
        const auto byKind = [&](char16_t u, int kind) {
            // A compatibility ideograph's unified form may be an old form in turn.
            if (kind == 0) return mapped(small, mapped(oldForms, mapped(oldForms, u)));
            return kind == 1 ? mapped(small, u) : u;
        };
        lead.fill(-1);
        int leads = 0;
        for (int c = 0; c < 256; ++c) {
            if (IsCp932LeadByte(static_cast<unsigned char>(c))) {
                lead[c] = static_cast<std::int8_t>(leads);
                for (int trail = 0; trail < 256; ++trail) {
                    const char bytes[2] = { static_cast<char>(c), static_cast<char>(trail) };
                    const Cp932Char ch = DecodeCp932Char(std::string_view(bytes, 2));
                    const char16_t u = ch.size == 2 && ch.codePoint != 0 ? foldCodePoint(ch.codePoint) : kBadPair;
                    for (int kind = 0; kind < kKinds; ++kind)
                        pairs[kind][leads][trail] = u == kBadPair ? u : byKind(u, kind);
                }
                ++leads;
            } else {
                const char byte = static_cast<char>(c);
                const char16_t u = foldCodePoint(DecodeCp932Char(std::string_view(&byte, 1)).codePoint);
                for (int kind = 0; kind < kKinds; ++kind)
                    single[kind][c] = byKind(u, kind);
            }
        }
        for (char16_t k : std::u16string_view(u"カキクケコサシスセソタチツテトハヒフヘホ"))
            voiced[k - kFirstVoiceable] = k + 1;
        voiced[u'ウ' - kFirstVoiceable] = u'ヴ';
        for (char16_t k : std::u16string_view(u"ハヒフヘホ"))
            semiVoiced[k - kFirstVoiceable] = k + 2;
    }
};

// Every character of the code page by each letter it may fold to, voicing
// marks aside, so that a search asks for its letters' characters cheaply.
struct FoldSource {
    char16_t unit;
    std::uint8_t size;
    char bytes[2];
    constexpr bool operator<(const FoldSource& other) const { return unit < other.unit; }
};

struct SourceIndex {
    using Source = FoldSource;
    std::vector<Source> sources;

    SourceIndex(const FoldTable& t, FoldFor kind)
    {
        const int k = kindIndex(kind);
        const auto add = [&](char16_t u, std::uint8_t size, char b0, char b1) {
            sources.push_back({ u, size, { b0, b1 } });
            if (kind != FoldFor::Names) return;
            // What the context may make of it: the particle, the digits of a numeral.
            if (particleCandidate(u) && u != kParticle) sources.push_back({ kParticle, size, { b0, b1 } });
            if (const int d = numeralValue(u); d >= 0) sources.push_back({ char16_t(u'0' + d), size, { b0, b1 } });
            if (u == u'十') {
                sources.push_back({ u'1', size, { b0, b1 } });
                sources.push_back({ u'0', size, { b0, b1 } });
            }
        };
        for (int c = 0; c < 256; ++c) {
            if (t.lead[c] < 0) {
                add(t.single[k][c], 1, static_cast<char>(c), 0);
                continue;
            }
            for (int trail = 0; trail < 256; ++trail) {
                const char16_t u = t.pairs[k][t.lead[c]][trail];
                if (u != kBadPair) add(u, 2, static_cast<char>(c), static_cast<char>(trail));
            }
        }
        std::stable_sort(sources.begin(), sources.end());
    }
};

} // namespace textfoldrules
