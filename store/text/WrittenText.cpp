#include "text/WrittenText.h"

#include "text/Cp932.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace {

// One character of a code page 932 text and where its bytes are. Bytes that
// are no character (a lead byte cut off) stand alone with code point 0, so a
// match never starts inside a two-byte character.
struct Char {
    char32_t cp;
    std::size_t pos;
    std::size_t size;
};

std::vector<Char> decode(std::string_view text)
{
    std::vector<Char> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Cp932Char c = DecodeCp932Char(text.substr(i));
        out.push_back({ c.codePoint, i, c.size });
        i += c.size;
    }
    return out;
}

bool isBlank(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\u3000';
}

} // namespace

char WrittenCodeAscii(char32_t c)
{
    if (c >= U'0' && c <= U'9') return static_cast<char>(c);
    if (c >= U'\uFF10' && c <= U'\uFF19') return static_cast<char>('0' + (c - U'\uFF10'));
    switch (c) {
    case U'-':
    case U'\uFF0D': // －
    case U'\u2010': // ‐
    case U'\u2212': // −
    case U'\u2015': // ―
    case U'\u30FC': // ー, typed for a hyphen in kana mode
    case U'\uFF70': // ｰ
        return '-';
    case U' ':
    case U'\u3000':
        return ' ';
    default:
        return 0;
    }
}

WrittenCode ReadWrittenCode(std::string_view cp932)
{
    std::vector<Char> chars = decode(cp932);
    std::size_t b = 0, e = chars.size();
    while (b < e && isBlank(chars[b].cp))
        ++b;
    while (e > b && isBlank(chars[e - 1].cp))
        --e;
    if (b < e && chars[b].cp == U'\u3012') { // 〒
        ++b;
        while (b < e && isBlank(chars[b].cp))
            ++b;
    }
    if (b == e) return {};

    std::int32_t value = 0;
    int digits = 0;
    int separators = 0;
    bool misplaced = false;
    for (std::size_t i = b; i < e; ++i) {
        const char a = WrittenCodeAscii(chars[i].cp);
        if (a >= '0' && a <= '9') {
            if (digits < 8) value = value * 10 + (a - '0');
            ++digits;
        } else if (a == '-' || a == ' ') {
            ++separators;
            if (digits != 3) misplaced = true;
        } else {
            return { 0, WrittenCodeFault::Letters };
        }
    }
    if (separators > 1 || misplaced) return { 0, WrittenCodeFault::Form };
    if (digits != 7) return { 0, WrittenCodeFault::DigitCount };
    return { value, WrittenCodeFault::None };
}

std::string WrittenCodeMessage(std::string_view typed, WrittenCodeFault fault)
{
    const std::string quoted = "'" + std::string(typed) + "'";
    switch (fault) {
    case WrittenCodeFault::Empty:
        return "空の郵便番号は指定できません";
    case WrittenCodeFault::DigitCount:
        return quoted + " は 7 桁の郵便番号ではありません";
    default:
        return quoted + " は郵便番号ではありません（7 桁の数字で指定してください）";
    }
}

std::optional<std::int32_t> ParseWrittenCode(std::string_view cp932)
{
    const WrittenCode code = ReadWrittenCode(cp932);
    if (!code.ok()) return std::nullopt;
    return code.value;
}

namespace {

bool isDigit(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'\uFF10' && c <= U'\uFF19');
}

bool equals(const std::vector<Char>& chars, std::size_t at, std::u32string_view word)
{
    if (at + word.size() > chars.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (chars[at + i].cp != word[i]) return false;
    return true;
}

bool endsWith(const std::vector<Char>& chars, std::size_t end, std::u32string_view word)
{
    return end >= word.size() && equals(chars, end - word.size(), word);
}

// The characters [b, e) of the text.
struct Span {
    std::size_t b, e;
};

// A floor of a building: （１階）, （地下１階）.
bool isFloor(const std::vector<Char>& chars, Span s)
{
    std::size_t i = s.b;
    if (equals(chars, i, U"地下")) i += 2;
    const std::size_t digits = i;
    while (i < s.e && isDigit(chars[i].cp))
        ++i;
    return i > digits && i + 1 == s.e && chars[i].cp == U'階';
}

bool isUnknownFloor(const std::vector<Char>& chars, Span s)
{
    constexpr std::u32string_view kUnknown = U"地階・階層不明";
    return s.e - s.b == kUnknown.size() && equals(chars, s.b, kUnknown);
}

// Where the place the text names ends once a placeholder town is left out:
// the city alone. A placeholder that repeats the city's name
// (美濃市美濃市の次に番地がくる場合) loses the repeat too.
std::size_t withoutPlaceholder(const std::vector<Char>& chars)
{
    std::size_t end = chars.size();
    constexpr std::u32string_view kNotListed = U"以下に掲載がない場合";
    if (endsWith(chars, end, kNotListed)) return end - kNotListed.size();

    const auto repeatBefore = [&](std::size_t at) -> std::size_t {
        // The longest name of two characters or more written twice just before `at`.
        for (std::size_t n = at / 2; n >= 2; --n) {
            bool same = true;
            for (std::size_t i = 0; i < n && same; ++i)
                same = chars[at - n + i].cp == chars[at - 2 * n + i].cp;
            if (same) return n;
        }
        return 0;
    };
    constexpr std::u32string_view kNumbersFollow = U"の次に番地がくる場合";
    if (endsWith(chars, end, kNumbersFollow)) {
        const std::size_t at = end - kNumbersFollow.size();
        return at - repeatBefore(at);
    }
    // 一円 alone is a town's real name (多賀町一円); only the village named
    // twice (鳴沢村鳴沢村一円) marks the placeholder.
    constexpr std::u32string_view kWholeVillage = U"一円";
    if (endsWith(chars, end, kWholeVillage)) {
        const std::size_t at = end - kWholeVillage.size();
        if (const std::size_t n = repeatBefore(at)) return at - n;
    }
    return end;
}

} // namespace

std::string CleanAddressText(std::string_view cp932Address)
{
    const std::vector<Char> chars = decode(cp932Address);
    const std::size_t end = withoutPlaceholder(chars);

    // Split into plain runs and bracketed notes; a note left open runs to the end.
    struct Piece {
        Span s;
        bool note;
    };
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < end;) {
        if (chars[i].cp != U'（') {
            std::size_t j = i;
            while (j < end && chars[j].cp != U'（')
                ++j;
            pieces.push_back({ { i, j }, false });
            i = j;
            continue;
        }
        int depth = 0;
        std::size_t j = i;
        for (; j < end; ++j) {
            if (chars[j].cp == U'（') ++depth;
            if (chars[j].cp == U'）' && --depth == 0) break;
        }
        const bool closed = j < end;
        pieces.push_back({ { i + 1, j }, true });
        i = closed ? j + 1 : end;
    }

    std::string out;
    const auto append = [&](Span s) {
        if (s.b < s.e)
            out.append(cp932Address.substr(chars[s.b].pos, chars[s.e - 1].pos + chars[s.e - 1].size - chars[s.b].pos));
    };
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const Piece& p = pieces[k];
        if (!p.note) {
            append(p.s);
            continue;
        }
        // A part of a building named just before its floor note belongs to the name.
        const bool floorNext = k + 1 < pieces.size() && pieces[k + 1].note
            && (isFloor(chars, pieces[k + 1].s) || isUnknownFloor(chars, pieces[k + 1].s));
        if (isFloor(chars, p.s) || (floorNext && !isUnknownFloor(chars, p.s))) append(p.s);
    }
    return out;
}

std::string CleanAddressText(std::string_view cp932Place, std::string_view cp932Town)
{
    // A closing bracket before any opening one ends a note begun on an earlier line.
    const std::vector<Char> chars = decode(cp932Town);
    for (const Char& c : chars) {
        if (c.cp == U'（') break;
        if (c.cp == U'）') {
            cp932Town.remove_prefix(c.pos + c.size);
            break;
        }
    }
    std::string joined(cp932Place);
    joined += cp932Town;
    return CleanAddressText(joined);
}
