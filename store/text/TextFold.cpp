#include "text/TextFold.h"

#include "text/Cp932.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

constexpr char16_t kDropped = 0; // spaces
constexpr char16_t kBadPair = 0xFFFF; // a lead byte whose trail byte makes no character
constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kLongVowel = 0x30FC; // ー
constexpr char16_t kVoicedMark = 0x309B; // ゛
constexpr char16_t kSemiVoicedMark = 0x309C; // ゜
constexpr char16_t kParticle = u'ケ';

// U+FF61 to U+FF9F, the half-width katakana and their punctuation, in full width.
constexpr char16_t kHalfWidthKana[] = u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
                                      u"ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
static_assert(std::size(kHalfWidthKana) - 1 == 0xFF9F - 0xFF61 + 1);

// Old (traditional) and variant forms of a character, each with the form it
// folds to, both in code page 932. The pairs follow the traditional forms that
// the 常用漢字表 (Cabinet notice, 2010) gives in brackets and the variants of
// the 人名用漢字 (戸籍法施行規則 別表第二), and for the IBM extensions of the code
// page (髙, 﨑, 德, 濵, 栁 ...) their standard forms as Unihan's kZVariant and
// kSemanticVariant give them. 齋, 齊, 斎 and 斉 are one, as in family names.
constexpr std::u16string_view kOldForms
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
constexpr std::u16string_view kCompatibilityForms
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
constexpr std::u16string_view kSmallKana = u"ァアィイゥウェエォオッツャヤュユョヨヮワヵカヶケ";

// What folding makes of one character, voicing marks and context aside.
char16_t foldCodePoint(char32_t cp)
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
constexpr char16_t kFirstVoiceable = 0x30A6;
constexpr char16_t kLastVoiceable = 0x30DB;

bool isKanji(char16_t u)
{
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0xF900 && u <= 0xFAFF) || u == u'々'
        || u == u'〆' || u == u'〇';
}

// Beside a place-name particle: a kanji or a digit (八ケ岳 folds to 8ケ岳).
bool kanjiLike(char16_t u)
{
    return isKanji(u) || (u >= u'0' && u <= u'9');
}

bool particleCandidate(char16_t u)
{
    return u == u'ケ' || u == u'ヶ' || u == u'ヵ' || u == u'カ' || u == u'ガ';
}

// The value of a kanji numeral 〇 to 九, -1 for any other character.
int numeralValue(char16_t u)
{
    static constexpr std::u16string_view kNumerals = u"〇一二三四五六七八九";
    const std::size_t i = kNumerals.find(u);
    return i == std::u16string_view::npos ? -1 : static_cast<int>(i);
}

// The tables' index of a kind.
constexpr int kKinds = 3;
int kindIndex(FoldFor kind)
{
    return kind == FoldFor::Names ? 0 : kind == FoldFor::Readings ? 1 : 2;
}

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

    // The letter that `mark` after `u` makes, 0 when none.
    char16_t joined(char16_t u, char16_t mark) const
    {
        if (u < kFirstVoiceable || u > kLastVoiceable) return 0;
        return (mark == kVoicedMark ? voiced : semiVoiced)[u - kFirstVoiceable];
    }
};

const FoldTable& foldTable()
{
    static const FoldTable table;
    return table;
}

// Characters one by one, spaces dropped, marks joined to their letters.
std::size_t foldCharacters(std::string_view cp932, int kind, char16_t* out)
{
    const FoldTable& t = foldTable();
    const auto& single = t.single[kind];
    const auto& pairs = t.pairs[kind];
    const auto* s = reinterpret_cast<const unsigned char*>(cp932.data());
    const std::size_t n = cp932.size();
    std::size_t written = 0;
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        char16_t u;
        if (t.lead[c] < 0) {
            u = single[c];
            ++i;
        } else if (i + 1 < n && (u = pairs[t.lead[c]][s[i + 1]]) != kBadPair) {
            i += 2;
        } else {
            // A lead byte cut off by a field's byte limit, or not followed by a trail byte.
            u = kReplacement;
            ++i;
        }
        if (u == kDropped) continue;
        if ((u == kVoicedMark || u == kSemiVoicedMark) && written > 0) {
            if (const char16_t v = t.joined(out[written - 1], u)) {
                out[written - 1] = v;
                continue;
            }
        }
        out[written++] = u;
    }
    return written;
}

// For names: the particle between kanji, in place, then the numerals as
// digits into `out` (a numeral of two bytes becomes at most two digits: 十 is 10).
std::size_t foldNameContext(char16_t* units, std::size_t n, bool edgesMayBeKanji, char16_t* out)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (!particleCandidate(units[i])) continue;
        const bool before = i > 0 ? kanjiLike(units[i - 1]) : edgesMayBeKanji && i + 1 < n;
        const bool after = i + 1 < n ? kanjiLike(units[i + 1]) : edgesMayBeKanji && i > 0;
        if (before && after) units[i] = kParticle;
    }
    std::size_t written = 0;
    for (std::size_t i = 0; i < n;) {
        const int d = numeralValue(units[i]);
        if (d < 0 && units[i] != u'十') {
            out[written++] = units[i++];
            continue;
        }
        // [d]十[d] up to 99, or one numeral alone.
        ++i;
        bool tens = d < 0;
        if (d > 0 && i < n && units[i] == u'十') {
            tens = true;
            ++i;
        }
        int value = d;
        if (tens) {
            value = (d < 0 ? 1 : d) * 10;
            if (i < n && numeralValue(units[i]) > 0) value += numeralValue(units[i++]);
            out[written++] = static_cast<char16_t>(u'0' + value / 10);
        }
        out[written++] = static_cast<char16_t>(u'0' + value % 10);
    }
    return written;
}

std::size_t fold(std::string_view cp932, FoldFor kind, char16_t* out, bool edgesMayBeKanji)
{
    if (kind != FoldFor::Names) return foldCharacters(cp932, kindIndex(kind), out);
    // Names are at most 60 bytes; a longer text (a typed one) folds through the heap.
    char16_t local[128];
    std::vector<char16_t> heap;
    char16_t* characters = local;
    if (cp932.size() > std::size(local)) {
        heap.resize(cp932.size());
        characters = heap.data();
    }
    const std::size_t n = foldCharacters(cp932, 0, characters);
    return foldNameContext(characters, n, edgesMayBeKanji, out);
}

} // namespace

std::size_t FoldTextInto(std::string_view cp932, FoldFor kind, char16_t* out)
{
    return fold(cp932, kind, out, false);
}

std::u16string FoldText(std::string_view cp932, FoldFor kind)
{
    std::u16string out(cp932.size(), u'\0');
    out.resize(fold(cp932, kind, out.data(), false));
    return out;
}

std::u16string FoldSearchText(std::string_view cp932, FoldFor kind)
{
    std::u16string out(cp932.size(), u'\0');
    out.resize(fold(cp932, kind, out.data(), true));
    return out;
}

namespace {

// Every character of the code page by each letter it may fold to, voicing
// marks aside: built once, so that a search asks for its letters' characters
// cheaply.
struct SourceIndex {
    struct Source {
        char16_t unit;
        std::uint8_t size;
        char bytes[2];
        bool operator<(const Source& other) const { return unit < other.unit; }
    };
    std::vector<Source> sources;

    explicit SourceIndex(FoldFor kind)
    {
        const FoldTable& t = foldTable();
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

const SourceIndex& sourceIndex(FoldFor kind)
{
    static const SourceIndex names(FoldFor::Names), readings(FoldFor::Readings), romaji(FoldFor::RomajiReadings);
    return kind == FoldFor::Names ? names : kind == FoldFor::Readings ? readings : romaji;
}

} // namespace

std::vector<std::string> FoldSources(char16_t unit, FoldFor kind)
{
    const FoldTable& t = foldTable();
    // A voiced letter may also come from its plain letter and a separate mark.
    std::vector<char16_t> wanted { unit };
    for (std::size_t k = 0; k < t.voiced.size(); ++k) {
        const auto base = static_cast<char16_t>(kFirstVoiceable + k);
        if (t.voiced[k] == unit || t.semiVoiced[k] == unit) {
            wanted.push_back(base);
            // ヵ゛ is ガ in readings: the small letter first becomes カ.
            for (std::size_t i = 0; i < kSmallKana.size(); i += 2)
                if (kSmallKana[i + 1] == base) wanted.push_back(kSmallKana[i]);
        }
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const auto& index = sourceIndex(kind).sources;
    std::vector<std::string> sources;
    for (const char16_t u : wanted) {
        const auto [first, last] = std::equal_range(index.begin(), index.end(), SourceIndex::Source { u, 0, {} });
        for (auto it = first; it != last; ++it)
            sources.emplace_back(it->bytes, it->size);
    }
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    return sources;
}

// --- Romaji --------------------------------------------------------------------

namespace {

// Romaji syllables and their katakana, small kana where romaji tells them.
struct Syllable {
    std::u16string_view latin, kana;
};
constexpr Syllable kSyllables[] = {
    { u"a", u"ア" },
    { u"i", u"イ" },
    { u"u", u"ウ" },
    { u"e", u"エ" },
    { u"o", u"オ" },
    { u"ka", u"カ" },
    { u"ki", u"キ" },
    { u"ku", u"ク" },
    { u"ke", u"ケ" },
    { u"ko", u"コ" },
    { u"ga", u"ガ" },
    { u"gi", u"ギ" },
    { u"gu", u"グ" },
    { u"ge", u"ゲ" },
    { u"go", u"ゴ" },
    { u"sa", u"サ" },
    { u"si", u"シ" },
    { u"shi", u"シ" },
    { u"su", u"ス" },
    { u"se", u"セ" },
    { u"so", u"ソ" },
    { u"za", u"ザ" },
    { u"zi", u"ジ" },
    { u"ji", u"ジ" },
    { u"zu", u"ズ" },
    { u"ze", u"ゼ" },
    { u"zo", u"ゾ" },
    { u"ta", u"タ" },
    { u"ti", u"チ" },
    { u"chi", u"チ" },
    { u"tu", u"ツ" },
    { u"tsu", u"ツ" },
    { u"te", u"テ" },
    { u"to", u"ト" },
    { u"da", u"ダ" },
    { u"di", u"ヂ" },
    { u"du", u"ヅ" },
    { u"de", u"デ" },
    { u"do", u"ド" },
    { u"na", u"ナ" },
    { u"ni", u"ニ" },
    { u"nu", u"ヌ" },
    { u"ne", u"ネ" },
    { u"no", u"ノ" },
    { u"ha", u"ハ" },
    { u"hi", u"ヒ" },
    { u"hu", u"フ" },
    { u"fu", u"フ" },
    { u"he", u"ヘ" },
    { u"ho", u"ホ" },
    { u"ba", u"バ" },
    { u"bi", u"ビ" },
    { u"bu", u"ブ" },
    { u"be", u"ベ" },
    { u"bo", u"ボ" },
    { u"pa", u"パ" },
    { u"pi", u"ピ" },
    { u"pu", u"プ" },
    { u"pe", u"ペ" },
    { u"po", u"ポ" },
    { u"ma", u"マ" },
    { u"mi", u"ミ" },
    { u"mu", u"ム" },
    { u"me", u"メ" },
    { u"mo", u"モ" },
    { u"ya", u"ヤ" },
    { u"yu", u"ユ" },
    { u"yo", u"ヨ" },
    { u"ra", u"ラ" },
    { u"ri", u"リ" },
    { u"ru", u"ル" },
    { u"re", u"レ" },
    { u"ro", u"ロ" },
    { u"wa", u"ワ" },
    { u"wo", u"ヲ" },
    { u"nn", u"ン" },
    { u"n'", u"ン" },
    { u"kya", u"キャ" },
    { u"kyu", u"キュ" },
    { u"kyo", u"キョ" },
    { u"gya", u"ギャ" },
    { u"gyu", u"ギュ" },
    { u"gyo", u"ギョ" },
    { u"sha", u"シャ" },
    { u"shu", u"シュ" },
    { u"sho", u"ショ" },
    { u"sya", u"シャ" },
    { u"syu", u"シュ" },
    { u"syo", u"ショ" },
    { u"she", u"シェ" },
    { u"ja", u"ジャ" },
    { u"ju", u"ジュ" },
    { u"jo", u"ジョ" },
    { u"je", u"ジェ" },
    { u"zya", u"ジャ" },
    { u"zyu", u"ジュ" },
    { u"zyo", u"ジョ" },
    { u"jya", u"ジャ" },
    { u"jyu", u"ジュ" },
    { u"jyo", u"ジョ" },
    { u"cha", u"チャ" },
    { u"chu", u"チュ" },
    { u"cho", u"チョ" },
    { u"che", u"チェ" },
    { u"tya", u"チャ" },
    { u"tyu", u"チュ" },
    { u"tyo", u"チョ" },
    { u"nya", u"ニャ" },
    { u"nyu", u"ニュ" },
    { u"nyo", u"ニョ" },
    { u"hya", u"ヒャ" },
    { u"hyu", u"ヒュ" },
    { u"hyo", u"ヒョ" },
    { u"bya", u"ビャ" },
    { u"byu", u"ビュ" },
    { u"byo", u"ビョ" },
    { u"pya", u"ピャ" },
    { u"pyu", u"ピュ" },
    { u"pyo", u"ピョ" },
    { u"mya", u"ミャ" },
    { u"myu", u"ミュ" },
    { u"myo", u"ミョ" },
    { u"rya", u"リャ" },
    { u"ryu", u"リュ" },
    { u"ryo", u"リョ" },
    { u"fa", u"ファ" },
    { u"fi", u"フィ" },
    { u"fe", u"フェ" },
    { u"fo", u"フォ" },
    { u"va", u"ヴァ" },
    { u"vi", u"ヴィ" },
    { u"vu", u"ヴ" },
    { u"ve", u"ヴェ" },
    { u"vo", u"ヴォ" },
};

bool isLatin(char16_t u)
{
    return (u >= u'a' && u <= u'z') || u == u'\'';
}

bool isVowel(char16_t u)
{
    return u == u'a' || u == u'i' || u == u'u' || u == u'e' || u == u'o';
}

} // namespace

std::optional<std::u16string> RomajiToKana(std::u16string_view folded)
{
    std::u16string out;
    for (std::size_t i = 0; i < folded.size();) {
        const char16_t c = folded[i];
        if (!isLatin(c)) {
            out += c;
            ++i;
            continue;
        }
        const char16_t next = i + 1 < folded.size() ? folded[i + 1] : 0;
        // A doubled consonant (tch as in matcha too) is ッ.
        if (c != u'n' && !isVowel(c) && c != u'\'' && (next == c || (c == u't' && next == u'c'))) {
            out += u'ッ';
            ++i;
            continue;
        }
        // n before a consonant or at the end, and m before b, m, p, is ン.
        if ((c == u'n' && (next == 0 || (!isVowel(next) && next != u'y' && next != u'n' && next != u'\'')))
            || (c == u'm' && (next == u'b' || next == u'm' || next == u'p'))) {
            out += u'ン';
            ++i;
            continue;
        }
        bool matched = false;
        for (std::size_t len = 3; len > 0 && !matched; --len) {
            if (i + len > folded.size()) continue;
            const std::u16string_view piece = folded.substr(i, len);
            for (const Syllable& s : kSyllables) {
                if (s.latin != piece) continue;
                out += s.kana;
                i += len;
                matched = true;
                break;
            }
        }
        if (!matched) return std::nullopt;
    }
    return out;
}

namespace {

// The vowel of a folded katakana: 'a', 'i', 'u', 'e', 'o' or 0.
char vowelOf(char16_t u)
{
    static constexpr std::u16string_view kO = u"オコゴソゾトドノホボポモヨロヲョォ";
    static constexpr std::u16string_view kU = u"ウクグスズツヅヌフブプムユルヴュゥ";
    if (kO.find(u) != std::u16string_view::npos) return 'o';
    if (kU.find(u) != std::u16string_view::npos) return 'u';
    return 0;
}

} // namespace

std::size_t CollapseLongVowels(char16_t* units, std::size_t size)
{
    std::size_t written = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t u = units[i];
        if (u == kLongVowel) continue;
        if (written > 0) {
            const char before = vowelOf(units[written - 1]);
            if ((u == u'ウ' && before != 0) || (u == u'オ' && before == 'o')) continue;
        }
        units[written++] = u;
    }
    return written;
}

// --- Typed text into the code page -------------------------------------------------

namespace {

// Characters a person can type that code page 932 lacks, and how it writes them.
constexpr std::pair<char32_t, std::u32string_view> kBeforeCodePage[] = {
    { U'ゔ', U"ヴ" },
    { U'ゕ', U"ヵ" },
    { U'ゖ', U"ヶ" },
    { U'ヷ', U"ヴァ" },
    { U'ヸ', U"ヴィ" },
    { U'ヹ', U"ヴェ" },
    { U'ヺ', U"ヴォ" },
    { U'ㇰ', U"ク" },
    { U'ㇱ', U"シ" },
    { U'ㇲ', U"ス" },
    { U'ㇳ', U"ト" },
    { U'ㇴ', U"ヌ" },
    { U'ㇵ', U"ハ" },
    { U'ㇶ', U"ヒ" },
    { U'ㇷ', U"フ" },
    { U'ㇸ', U"ヘ" },
    { U'ㇹ', U"ホ" },
    { U'ㇺ', U"ム" },
    { U'ㇻ', U"ラ" },
    { U'ㇼ', U"リ" },
    { U'ㇽ', U"ル" },
    { U'ㇾ', U"レ" },
    { U'ㇿ', U"ロ" },
    // The same marks as the code page's, from other encoders' tables.
    { U'\u301C', U"\uFF5E" },
    { U'\u2016', U"\u2225" },
    { U'\u2212', U"\uFF0D" },
    { U'\u00A2', U"\uFFE0" },
    { U'\u00A3', U"\uFFE1" },
    { U'\u00AC', U"\uFFE2" },
    { U'\u2014', U"\u2015" },
    { U'\u00A0', U" " },
    // Old forms outside the code page, written in their new forms.
    { U'巿', U"市" },
    { U'麴', U"麹" },
    { U'驒', U"騨" },
    { U'𠮟', U"叱" },
    { U'剝', U"剥" },
    { U'塡', U"填" },
    { U'姬', U"姫" },
    { U'蟬', U"蝉" },
    { U'繫', U"繋" },
    { U'俱', U"倶" },
    { U'\U00020BB7', U"吉" },
    { U'鷗', U"鴎" },
    { U'戶', U"戸" },
    { U'黃', U"黄" },
    { U'槪', U"概" },
    { U'稅', U"税" },
    { U'銳', U"鋭" },
    { U'尙', U"尚" },
    { U'歷', U"歴" },
    { U'每', U"毎" },
    { U'渴', U"渇" },
    { U'溫', U"温" },
    { U'產', U"産" },
    { U'錄', U"録" },
    { U'頰', U"頬" },
    { U'鬭', U"闘" },
};

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Appends what the code page holds for `cp`, where it holds `cp` only in
// another form; false when `cp` has no such form.
bool appendBeforeCodePage(std::string& out, char32_t cp)
{
    const auto* found = std::find_if(
        std::begin(kBeforeCodePage), std::end(kBeforeCodePage), [&](const auto& p) { return p.first == cp; });
    if (found == std::end(kBeforeCodePage)) return false;
    for (const char32_t r : found->second)
        appendUtf8(out, r);
    return true;
}

} // namespace

std::optional<std::string> LooseSearchTextToCp932(std::string_view utf8)
{
    std::string written;
    written.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = s[i];
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + len > utf8.size()) return std::nullopt;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (s[i + k] & 0x3F);
        if (!appendBeforeCodePage(written, cp)) written.append(utf8.substr(i, len));
        i += len;
    }
    return Utf8ToCp932(written);
}

namespace {

// One UTF-8 character: its code point and length; U+FFFD for a byte that
// starts none.
char32_t decodeUtf8(std::string_view s, std::size_t i, std::size_t& len)
{
    const auto c = static_cast<unsigned char>(s[i]);
    len = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        len = 1;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < len; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
            len = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (t & 0x3F);
    }
    return cp;
}

} // namespace

std::string WrittenTextToCp932(std::string_view utf8)
{
    std::string written;
    written.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t len = 1;
        char32_t cp = decodeUtf8(utf8, i, len);
        i += len;
        // Variation selectors and invisible joiners say nothing of the place.
        if ((cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF) || (cp >= 0x200B && cp <= 0x200D)
            || cp == 0x2060 || cp == 0xFEFF)
            continue;
        // Dashes between numbers, whichever a font or a word processor chose.
        if ((cp >= 0x2010 && cp <= 0x2013) || cp == 0x2043 || cp == 0xFE58 || cp == 0xFE63) cp = U'-';
        if (cp >= 0xF900 && cp <= 0xFAFF)
            for (std::size_t k = 0; k < kCompatibilityForms.size(); k += 2)
                if (kCompatibilityForms[k] == cp) {
                    cp = kCompatibilityForms[k + 1];
                    break;
                }
        if (!appendBeforeCodePage(written, cp)) appendUtf8(written, cp);
    }
    if (auto whole = Utf8ToCp932(written)) return std::move(*whole);
    // Character by character, 〓 for each the code page lacks.
    std::string out;
    for (std::size_t i = 0; i < written.size();) {
        std::size_t len = 1;
        decodeUtf8(written, i, len);
        out += Utf8ToCp932(written.substr(i, len)).value_or("\x81\xAC");
        i += len;
    }
    return out;
}
