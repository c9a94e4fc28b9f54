#include "TextFold.h"

#include "Cp932.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr char16_t kDropped = 0; // spaces
constexpr char16_t kBadPair = 0xFFFF; // a lead byte whose trail byte makes no character
constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kLongVowel = 0x30FC; // ー

// U+FF61 to U+FF9F, the half-width katakana and their punctuation, in full width.
constexpr char16_t kHalfWidthKana[] = u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
                                      u"ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
static_assert(std::size(kHalfWidthKana) - 1 == 0xFF9F - 0xFF61 + 1);

// What folding for readings makes of one character.
char16_t foldCodePoint(char32_t cp)
{
    if (cp == 0) return kReplacement;
    if (cp == U' ' || cp == U'\u3000') return kDropped;
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFF01 - 0x21; // full-width ASCII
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

struct FoldTable {
    std::array<char16_t, 256> single {};
    // Index into `pairs` of a lead byte, -1 for a byte that stands alone.
    std::array<std::int8_t, 256> lead {};
    std::array<std::array<char16_t, 256>, 60> pairs {};
    // The letter with ゛ and with ゜, 0 where it has none.
    std::array<char16_t, kLastVoiceable - kFirstVoiceable + 1> voiced {}, semiVoiced {};

    FoldTable()
    {
        lead.fill(-1);
        int leads = 0;
        for (int c = 0; c < 256; ++c) {
            if (IsCp932LeadByte(static_cast<unsigned char>(c))) {
                lead[c] = static_cast<std::int8_t>(leads);
                auto& row = pairs[leads++];
                for (int trail = 0; trail < 256; ++trail) {
                    const char bytes[2] = { static_cast<char>(c), static_cast<char>(trail) };
                    const Cp932Char ch = DecodeCp932Char(std::string_view(bytes, 2));
                    row[trail] = ch.size == 2 && ch.codePoint != 0 ? foldCodePoint(ch.codePoint) : kBadPair;
                }
            } else {
                const char byte = static_cast<char>(c);
                single[c] = foldCodePoint(DecodeCp932Char(std::string_view(&byte, 1)).codePoint);
            }
        }
        for (char16_t k : std::u16string_view(u"カキクケコサシスセソタチツテトハヒフヘホ"))
            voiced[k - kFirstVoiceable] = k + 1;
        voiced[u'ウ' - kFirstVoiceable] = u'ヴ';
        for (char16_t k : std::u16string_view(u"ハヒフヘホ"))
            semiVoiced[k - kFirstVoiceable] = k + 2;
    }
};

const FoldTable& foldTable()
{
    static const FoldTable table;
    return table;
}

// The place-name ケ: written ケ, ヶ, ヵ, カ, ガ (and が, か after folding to katakana).
char16_t nameUnit(char16_t u)
{
    switch (u) {
    case u'カ':
    case u'ガ':
    case u'ヵ':
    case u'ヶ':
        return u'ケ';
    default:
        return u;
    }
}

} // namespace

namespace {

template <FoldFor kind> std::size_t foldInto(std::string_view cp932, char16_t* out)
{
    const FoldTable& t = foldTable();
    const auto* s = reinterpret_cast<const unsigned char*>(cp932.data());
    const std::size_t n = cp932.size();
    std::size_t written = 0;
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        char16_t u;
        if (t.lead[c] < 0) {
            u = t.single[c];
            ++i;
        } else if (i + 1 < n && (u = t.pairs[t.lead[c]][s[i + 1]]) != kBadPair) {
            i += 2;
        } else {
            // A lead byte cut off by a field's byte limit, or not followed by a trail byte.
            u = kReplacement;
            ++i;
        }
        if (u == kDropped) continue;
        if (u >= kFirstVoiceable && u <= kLastVoiceable && i < n) {
            // A voicing mark after the letter: ﾞ ﾟ in half width, ゛ ゜ in full width.
            const bool half = s[i] == 0xDE || s[i] == 0xDF;
            const bool full = s[i] == 0x81 && i + 1 < n && (s[i + 1] == 0x4A || s[i + 1] == 0x4B);
            if (half || full) {
                const bool semi = half ? s[i] == 0xDF : s[i + 1] == 0x4B;
                const char16_t v = (semi ? t.semiVoiced : t.voiced)[u - kFirstVoiceable];
                if (v != 0) {
                    u = v;
                    i += half ? 1 : 2;
                }
            }
        }
        if constexpr (kind == FoldFor::Names) u = nameUnit(u);
        out[written++] = u;
    }
    return written;
}

// What one character folds to, voicing marks aside.
char16_t foldOne(char16_t readingUnit, FoldFor kind)
{
    return kind == FoldFor::Names ? nameUnit(readingUnit) : readingUnit;
}

} // namespace

std::size_t FoldTextInto(std::string_view cp932, FoldFor kind, char16_t* out)
{
    return kind == FoldFor::Names ? foldInto<FoldFor::Names>(cp932, out) : foldInto<FoldFor::Readings>(cp932, out);
}

namespace {

// Every character of the code page by what it folds to, voicing marks aside:
// built once, so that a search asks for its letters' characters cheaply.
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
        for (int c = 0; c < 256; ++c) {
            if (t.lead[c] < 0) {
                sources.push_back({ foldOne(t.single[c], kind), 1, { static_cast<char>(c), 0 } });
                continue;
            }
            for (int trail = 0; trail < 256; ++trail) {
                const char16_t u = t.pairs[t.lead[c]][trail];
                if (u != kBadPair)
                    sources.push_back({ foldOne(u, kind), 2, { static_cast<char>(c), static_cast<char>(trail) } });
            }
        }
        std::stable_sort(sources.begin(), sources.end());
    }
};

const SourceIndex& sourceIndex(FoldFor kind)
{
    static const SourceIndex names(FoldFor::Names), readings(FoldFor::Readings);
    return kind == FoldFor::Names ? names : readings;
}

} // namespace

std::vector<std::string> FoldSources(char16_t unit, FoldFor kind)
{
    const FoldTable& t = foldTable();
    // A voiced letter may also come from its plain letter and a separate mark.
    std::vector<char16_t> wanted { unit };
    for (std::size_t k = 0; k < t.voiced.size(); ++k) {
        const auto base = static_cast<char16_t>(kFirstVoiceable + k);
        if (t.voiced[k] == unit || t.semiVoiced[k] == unit) wanted.push_back(foldOne(base, kind));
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
    return sources;
}

std::u16string FoldText(std::string_view cp932, FoldFor kind)
{
    std::u16string out(cp932.size(), u'\0');
    out.resize(FoldTextInto(cp932, kind, out.data()));
    return out;
}

namespace {

constexpr unsigned char kHalfVoicedMark = 0xDE; // ﾞ
constexpr unsigned char kHalfSemiVoicedMark = 0xDF; // ﾟ
constexpr std::uint16_t kNeedsFolding = 0x100;

// Per byte: its byte form (the first byte folding to the same letter), or
// kNeedsFolding for a lead byte and a space.
struct ReadingByteTable {
    std::array<std::uint16_t, 256> form {};

    ReadingByteTable()
    {
        const FoldTable& t = foldTable();
        for (int c = 0; c < 256; ++c) {
            if (t.lead[c] >= 0 || t.single[c] == kDropped) {
                form[c] = kNeedsFolding;
                continue;
            }
            int first = 0;
            while (t.lead[first] >= 0 || t.single[first] != t.single[c])
                ++first;
            form[c] = static_cast<std::uint16_t>(first);
        }
    }

    // The byte form of a letter, -1 for a letter no single byte folds to.
    int byteOf(char16_t unit) const
    {
        const FoldTable& t = foldTable();
        for (int c = 0; c < 256; ++c)
            if (form[c] != kNeedsFolding && t.single[c] == unit) return form[c];
        return -1;
    }
};

const ReadingByteTable& readingByteTable()
{
    static const ReadingByteTable table;
    return table;
}

} // namespace

ReadingBytes::ReadingBytes(std::u16string_view folded)
    : form(readingByteTable().form)
{
    const FoldTable& t = foldTable();
    const ReadingByteTable& b = readingByteTable();
    voicedMark = static_cast<unsigned char>(form[kHalfVoicedMark]);
    semiVoicedMark = static_cast<unsigned char>(form[kHalfSemiVoicedMark]);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const char16_t u = folded[i];
        if (u == t.single[kHalfVoicedMark] || u == t.single[kHalfSemiVoicedMark]) {
            // A lone mark, which bytes cannot tell from one joined to its letter.
            usable_ = false;
            return;
        }
        const bool last = i + 1 == folded.size();
        if (const int byte = b.byteOf(u); byte >= 0) {
            needle += static_cast<char>(byte);
            if (last && u >= kFirstVoiceable && u <= kLastVoiceable) {
                lastTakesVoiced = t.voiced[u - kFirstVoiceable] != 0;
                lastTakesSemiVoiced = t.semiVoiced[u - kFirstVoiceable] != 0;
            }
            continue;
        }
        bool joined = false;
        for (std::size_t k = 0; k < t.voiced.size() && !joined; ++k) {
            const bool semi = t.semiVoiced[k] == u;
            if (t.voiced[k] != u && !semi) continue;
            const int base = b.byteOf(static_cast<char16_t>(kFirstVoiceable + k));
            if (base < 0) continue;
            needle += static_cast<char>(base);
            needle += static_cast<char>(b.form[semi ? kHalfSemiVoicedMark : kHalfVoicedMark]);
            joined = true;
        }
        // A letter that no byte folds to: no text of single bytes holds it.
        if (!joined) possible_ = false;
    }
    if (possible_ && needle.size() <= kWindowBytes) {
        packed = windowOf(needle);
        mask = needle.size() == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * needle.size())) - 1;
    } else {
        // Never found: no window is 1 under an empty mask.
        packed = 1;
    }
}

std::uint64_t ReadingBytes::windowOf(std::string_view forms)
{
    std::uint64_t window = 0;
    for (const char c : forms.substr(forms.size() > kWindowBytes ? forms.size() - kWindowBytes : 0))
        window = (window << 8) | static_cast<unsigned char>(c);
    return window;
}

int ReadingBytes::foundAfter(std::uint64_t window, std::size_t before, std::string_view town) const
{
    const auto* s = reinterpret_cast<const unsigned char*>(town.data());
    const std::size_t n = town.size();
    if (n == 0) return 0;
    if (s[0] == kHalfVoicedMark || s[0] == kHalfSemiVoicedMark) return -1;
    const std::size_t m = needle.size();
    std::uint16_t seen = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t f = form[s[i]];
        seen |= f;
        window = (window << 8) | (f & 0xFF);
        if ((window & mask) != packed || before + i + 1 < m) continue;
        // Held, unless a mark after the last letter joins it or a byte after needs folding.
        if (i + 1 == n) return seen & kNeedsFolding ? -1 : 1;
        const std::uint16_t next = form[s[i + 1]];
        if (seen & kNeedsFolding || next & kNeedsFolding) return -1;
        if (!(next == voicedMark && lastTakesVoiced) && !(next == semiVoicedMark && lastTakesSemiVoiced)) return 1;
    }
    return seen & kNeedsFolding ? -1 : 0;
}

bool ReadingBytes::fold(std::string_view raw, bool follows, char* out) const
{
    const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
    const std::size_t n = raw.size();
    std::uint16_t seen = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t f = form[s[i]];
        seen |= f;
        out[i] = static_cast<char>(f);
    }
    if (seen & kNeedsFolding) return false;
    return !(follows && n > 0 && (s[0] == kHalfVoicedMark || s[0] == kHalfSemiVoicedMark));
}

bool ReadingBytes::foundIn(std::string_view haystack, std::size_t from) const
{
    const std::size_t m = needle.size();
    if (!possible_ || m == 0 || haystack.size() < m || from > haystack.size() - m) return false;
    // Readings are short: a plain loop costs less here than calls to memchr and memcmp.
    const auto* h = reinterpret_cast<const unsigned char*>(haystack.data());
    const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
    const std::size_t size = haystack.size();
    for (std::size_t p = from; p + m <= size; ++p) {
        if (h[p] != n[0]) continue;
        std::size_t k = 1;
        while (k < m && h[p + k] == n[k])
            ++k;
        if (k < m) continue;
        // A mark right after the last letter would have been joined to it.
        if (p + m == size) return true;
        const unsigned char next = h[p + m];
        if (!(next == voicedMark && lastTakesVoiced) && !(next == semiVoicedMark && lastTakesSemiVoiced)) return true;
    }
    return false;
}
