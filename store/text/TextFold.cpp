/*
 * Turns code page 932 text into UTF-16 keys that compare equal across spellings, and prepares
 * typed text for the same comparison. Every fold maps bytes through the generated tables and joins
 * voice marks; names then take a second pass for particles and numerals, which needs the finished
 * characters as neighbours. Romaji conversion and long-vowel collapsing work on text that is
 * already folded. The last part goes the other way, from UTF-8 to the code page, replacing
 * characters the page lacks: search text is refused if one remains, written text gets a
 * substitute.
 */
#include "text/TextFold.h"

#include "text/Cp932.h"
#include "text/TextFoldRules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

using namespace textfoldrules;

// The tables TextFoldTableGen made from the rules at build time.
#include "TextFoldTable.inc"

// The letter that `mark` after `u` makes, 0 when none.
char16_t joined(char16_t u, char16_t mark)
{
    // Both tables start at kFirstVoiceable, so the range test must come before the subtraction. A
    // letter inside the range that does not take this mark has 0 in its table.
    if (u < kFirstVoiceable || u > kLastVoiceable) return 0;
    return (mark == kVoicedMark ? kFoldVoiced : kFoldSemiVoiced)[u - kFirstVoiceable];
}

// Characters one by one, spaces dropped, marks joined to their letters.
std::size_t foldCharacters(std::string_view cp932, int kind, char16_t* out)
{
    const auto& single = kFoldSingle[kind];
    const auto& pairs = kFoldPairs[kind];
    const auto* s = reinterpret_cast<const unsigned char*>(cp932.data());
    const std::size_t n = cp932.size();
    // Each turn of the loop takes one or two bytes and writes at most one unit, so `out` needs no
    // more units than the text has bytes.
    std::size_t written = 0;
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        char16_t u;
        if (kFoldLead[c] < 0) {
            u = single[c];
            // The second byte is read only when there is one, and `u` keeps the pair's value only
            // when the table knows the pair; the branch below sets it otherwise.
            ++i;
        } else if (i + 1 < n && (u = pairs[kFoldLead[c]][s[i + 1]]) != kBadPair) {
            i += 2;
        } else {
            // A lead byte cut off by a field's byte limit, or not followed by a trail byte.
            u = kReplacement;
            // Only the lead byte is given up. The byte after it is read again as the start of a
            // character, so one damaged character does not swallow a good one.
            ++i;
        }
        // Dropped before the mark test, so a mark after a space still joins the letter written
        // before that space.
        if (u == kDropped) continue;
        if ((u == kVoicedMark || u == kSemiVoicedMark) && written > 0) {
            // The mark changes the unit already written and adds none. At the start of the text,
            // or after a letter that cannot take it, the mark stays as a unit of its own.
            if (const char16_t v = joined(out[written - 1], u)) {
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
        // A missing neighbour counts as kanji only when the caller allows it and the neighbour on
        // the other side exists, so a candidate standing alone is left as it is.
        const bool before = i > 0 ? kanjiLike(units[i - 1]) : edgesMayBeKanji && i + 1 < n;
        const bool after = i + 1 < n ? kanjiLike(units[i + 1]) : edgesMayBeKanji && i > 0;
        // Changed in place, so the next character sees kParticle as its left neighbour, not the
        // original.
        if (before && after) units[i] = kParticle;
    }
    // `out` must not be `units`: a lone 十 is one unit read and two written, so writing could
    // overtake reading.
    std::size_t written = 0;
    for (std::size_t i = 0; i < n;) {
        const int d = numeralValue(units[i]);
        if (d < 0 && units[i] != u'十') {
            out[written++] = units[i++];
            continue;
        }
        // [d]十[d] up to 99, or one numeral alone.
        ++i;
        // Below zero here means 十 itself, the only character without a digit value that gets past
        // the test above.
        bool tens = d < 0;
        // A zero before 十 does not multiply it: the zero is written alone and 十 starts a numeral
        // of its own.
        if (d > 0 && i < n && units[i] == u'十') {
            tens = true;
            ++i;
        }
        int value = d;
        if (tens) {
            value = (d < 0 ? 1 : d) * 10;
            // With 2, 十, 3 the value goes from 20 to 23 and is written as the digits 2 and 3; 十
            // and 5 give 15. A zero after 十 is not taken in and follows as its own digit.
            if (i < n && numeralValue(units[i]) > 0) value += numeralValue(units[i++]);
            out[written++] = static_cast<char16_t>(u'0' + value / 10);
        }
        // A numeral without 十 beside it writes just this digit, so a row of them stays a row: 2
        // then 3 is also written 23.
        out[written++] = static_cast<char16_t>(u'0' + value % 10);
    }
    return written;
}

std::size_t fold(std::string_view cp932, FoldFor kind, char16_t* out, bool edgesMayBeKanji)
{
    // The other kinds need no second pass and write straight into `out`; edgesMayBeKanji has no
    // effect on them.
    if (kind != FoldFor::Names) return foldCharacters(cp932, kindIndex(kind), out);
    // Names are at most 60 bytes; a longer text (a typed one) folds through the heap.
    char16_t local[128];
    std::vector<char16_t> heap;
    char16_t* characters = local;
    // The byte count bounds the units foldCharacters writes, so it decides whether the stack
    // buffer is large enough.
    if (cp932.size() > std::size(local)) {
        heap.resize(cp932.size());
        characters = heap.data();
    }
    const std::size_t n = foldCharacters(cp932, 0, characters);
    return foldNameContext(characters, n, edgesMayBeKanji, out);
}

} // namespace

// The caller provides `out` with room for cp932.size() units and uses only as many as are
// returned. The ends of the text count as real ends, so a particle candidate there is not changed.
std::size_t FoldTextInto(std::string_view cp932, FoldFor kind, char16_t* out)
{
    return fold(cp932, kind, out, false);
}

std::u16string FoldText(std::string_view cp932, FoldFor kind)
{
    // Sized for the worst case, one unit for each byte, then cut to what was written. Names fit as
    // well: 十 grows to two units but took two bytes.
    std::u16string out(cp932.size(), u'\0');
    out.resize(fold(cp932, kind, out.data(), false));
    return out;
}

// Like FoldText, but a typed text may be a piece from inside a name, so a particle candidate at
// its edge is judged by the one neighbour it has. This makes a difference for names only.
std::u16string FoldSearchText(std::string_view cp932, FoldFor kind)
{
    std::u16string out(cp932.size(), u'\0');
    out.resize(fold(cp932, kind, out.data(), true));
    return out;
}

// Lists the byte strings that can lead to `unit` under the given fold, sorted and without
// duplicates. A plain letter's bytes are listed for a voiced unit although they need a mark after
// them, so finding one is a hint, not yet a match.
std::vector<std::string> FoldSources(char16_t unit, FoldFor kind)
{
    // A voiced letter may also come from its plain letter and a separate mark.
    std::vector<char16_t> wanted { unit };
    for (std::size_t k = 0; k < std::size(kFoldVoiced); ++k) {
        const auto base = static_cast<char16_t>(kFirstVoiceable + k);
        // For ガ this adds カ, and the loop below adds ヵ through its pair in kSmallKana, where the
        // small letter comes first and the full one second.
        if (kFoldVoiced[k] == unit || kFoldSemiVoiced[k] == unit) {
            wanted.push_back(base);
            // ヵ゛ is ガ in readings: the small letter first becomes カ.
            for (std::size_t i = 0; i < kSmallKana.size(); i += 2)
                if (kSmallKana[i + 1] == base) wanted.push_back(kSmallKana[i]);
        }
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const int k = kindIndex(kind);
    const FoldSource* begin = kFoldSources + kFoldSourceStart[k];
    // The start of the next kind is the end of this one, so kFoldSourceStart needs a closing entry
    // after the last kind.
    const FoldSource* end = kFoldSources + kFoldSourceStart[k + 1];
    std::vector<std::string> sources;
    for (const char16_t u : wanted) {
        // A binary search: it relies on each kind's stretch of kFoldSources being sorted by unit.
        const auto [first, last] = std::equal_range(begin, end, FoldSource { u, 0, {} });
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
// Several spellings may share a kana, as si and shi do. A spelling must not exceed three letters,
// the longest piece RomajiToKana tries, and must be in lower case.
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

// The apostrophe counts as a letter because it takes part in a syllable: n' is ン even before a
// vowel.
bool isLatin(char16_t u)
{
    return (u >= u'a' && u <= u'z') || u == u'\'';
}

bool isVowel(char16_t u)
{
    return u == u'a' || u == u'i' || u == u'u' || u == u'e' || u == u'o';
}

} // namespace

// Reads from left to right; each step writes kana for the letters at `i` or gives up on the whole
// text. Characters that are not Latin pass through, so mixed input works. The result can hold
// small kana, as the table writes them.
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
            // Only the first of the two letters is used up; the second still begins its syllable.
            // In matcha, ma gives マ, t before c gives ッ and cha gives チャ.
            out += u'ッ';
            ++i;
            continue;
        }
        // n before a consonant or at the end, and m before b, m, p, is ン.
        if ((c == u'n' && (next == 0 || (!isVowel(next) && next != u'y' && next != u'n' && next != u'\'')))
            || (c == u'm' && (next == u'b' || next == u'm' || next == u'p'))) {
            // In shimbun the m before b and the final n both come here: シンブン. An n before a vowel,
            // y, n or an apostrophe goes to the table instead, where nn and n' are ン as a whole.
            out += u'ン';
            ++i;
            continue;
        }
        bool matched = false;
        for (std::size_t len = 3; len > 0 && !matched; --len) {
            // substr shortens a piece that runs past the end, so without this test two last
            // letters could match as three and move `i` too far.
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
        // One unreadable piece, such as a single k at the end, refuses the whole text; no
        // half-converted result is returned.
        if (!matched) return std::nullopt;
    }
    return out;
}

namespace {

// The vowel of a folded katakana: 'a', 'i', 'u', 'e', 'o' or 0.
char vowelOf(char16_t u)
{
    // Only the o and u rows are looked up, since no other vowel is lengthened by ウ or オ; every
    // other unit gives 0.
    static constexpr std::u16string_view kO = u"オコゴソゾトドノホボポモヨロヲョォ";
    static constexpr std::u16string_view kU = u"ウクグスズツヅヌフブプムユルヴュゥ";
    if (kO.find(u) != std::u16string_view::npos) return 'o';
    if (kU.find(u) != std::u16string_view::npos) return 'u';
    return 0;
}

} // namespace

// Shortens in place and returns the new size; units beyond it are leftovers. トウキョウ becomes トキョ and
// オオサカ becomes オサカ, so spellings with and without the long vowel meet.
std::size_t CollapseLongVowels(char16_t* units, std::size_t size)
{
    std::size_t written = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t u = units[i];
        if (u == kLongVowel) continue;
        // Only ウ and オ can lengthen the vowel before them.
        if (written > 0 && (u == u'ウ' || u == u'オ')) {
            // Looks at the last unit kept, not the last one read, so a run collapses whole: after
            // ト, both ー and a following ウ go.
            const char before = vowelOf(units[written - 1]);
            // ウ lengthens both u and o, but オ only o: クオ keeps its オ.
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
        // Twelve bits or more are split four, six and six: U+30A2 (ア) becomes E3 82 A2.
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
    // Nothing has been appended at this point, so the caller can still write the character its own
    // way.
    if (found == std::end(kBeforeCodePage)) return false;
    for (const char32_t r : found->second)
        appendUtf8(out, r);
    return true;
}

} // namespace

// Strict about the outcome: a character that has no form in the code page, even after replacement,
// gives an empty optional. 驒 passes because it is written as 騨.
std::optional<std::string> LooseSearchTextToCp932(std::string_view utf8)
{
    std::string written;
    written.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = s[i];
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // A last character cut short is refused before its missing bytes would be read.
        if (i + len > utf8.size()) return std::nullopt;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (s[i + k] & 0x3F);
        // A character without a replacement keeps its original bytes, so the final conversion
        // judges it as it was typed.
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
    // Zero marks a byte that cannot start a character: a continuation byte, 0xC0, 0xC1, or 0xF5
    // and above.
    len = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        // `len` is at least 1 on every return, which keeps the callers' loops moving. After a
        // fault just one byte is passed over and the next is tried as a new start.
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

// Unlike LooseSearchTextToCp932 this refuses nothing: damaged bytes and characters without a form
// in the code page leave a visible substitute, and the rest of the text survives.
std::string WrittenTextToCp932(std::string_view utf8)
{
    std::string written;
    written.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t len = 1;
        char32_t cp = decodeUtf8(utf8, i, len);
        // Advanced before the tests, so that skipping an invisible character does not read it
        // again for ever.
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
                    // The table holds pairs, the compatibility form first and its replacement
                    // second. The replacement comes before the lookup below, so the new character
                    // can still be exchanged there.
                    cp = kCompatibilityForms[k + 1];
                    break;
                }
        // Encoded anew from the code point, not copied, so a damaged byte enters `written` as a
        // proper U+FFFD.
        if (!appendBeforeCodePage(written, cp)) appendUtf8(written, cp);
    }
    // Usually one conversion does for the whole text; the loop below runs only when some character
    // fails.
    if (auto whole = Utf8ToCp932(written)) return std::move(*whole);
    // Character by character, 〓 for each the code page lacks.
    std::string out;
    for (std::size_t i = 0; i < written.size();) {
        std::size_t len = 1;
        decodeUtf8(written, i, len);
        // Taken from `written`, not from the input, so replacements already made are kept and only
        // the failing character is lost.
        out += Utf8ToCp932(written.substr(i, len)).value_or("\x81\xAC");
        i += len;
    }
    return out;
}
