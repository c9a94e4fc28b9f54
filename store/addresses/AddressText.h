// How the matcher reads text: a written address or a name of the list,
// folded the same way (the loose search's folding, kanji numerals as digits,
// variant characters as one), and the numbers and floor written after a town.
// Internal to the address room.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace addressdetail {

using U16 = std::u16string;
using U16View = std::u16string_view;

inline bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The loose search's folding for names, with kanji numerals read as numbers.
// Spaces are dropped as the folding drops them, except after a number, where
// one stays so that 1-1 5F does not read as 1-15F.
U16 normalise(std::string_view cp932);
U16 normaliseUtf8(const char* utf8);
// A space at i of code page 932 text: half-width, a tab or full-width; `size` its bytes.
bool isSpaceAt(std::string_view s, std::size_t i, std::size_t& size);

inline bool startsWith(U16View text, U16View prefix)
{
    return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

// The written words the matcher looks for, folded as the text is.
struct Words {
    U16 fallback = normaliseUtf8("以下に掲載がない場合");
    U16 numberNext = normaliseUtf8("町の次に番地がくる場合").substr(1); // の after a kanji, as in names
    U16 wholeCity = normaliseUtf8("一円");
    U16 other = normaliseUtf8("その他");
    U16 exceptBuildings = normaliseUtf8("次のビルを除く");
    U16 floorUnknown = normaliseUtf8("地階・階層不明");
    U16 no = normaliseUtf8("の");
    U16 chome = u"丁目";
    U16 dash = normaliseUtf8("-");
    U16 tilde = normaliseUtf8("～");
    U16 comma = normaliseUtf8("、");
    U16 open = normaliseUtf8("（");
    U16 close = normaliseUtf8("）");
    std::vector<U16> streetTurns; // Kyoto: 上る, 下る, 東入, 西入 as written
    Words()
    {
        for (const char* w : { "上る", "下る", "上ル", "下ル", "上がる", "下がる", "東入る", "西入る", "東入ル",
                 "西入ル", "東入", "西入" })
            streetTurns.push_back(normaliseUtf8(w));
    }
};

const Words& words();

// Numbers written after the town: 3丁目1番1号, 3-1-1, 123番地の4 and the like.
struct WrittenNumbers {
    struct Number {
        long value;
        enum Unit { None, Chome, Banchi, Go } unit;
    };
    std::vector<Number> numbers;
    std::size_t end = 0; // units of the text they took

    bool chomeWritten() const
    {
        return std::any_of(numbers.begin(), numbers.end(), [](const Number& n) { return n.unit == Number::Chome; });
    }
    bool banchiWritten() const
    {
        return std::any_of(numbers.begin(), numbers.end(), [](const Number& n) { return n.unit == Number::Banchi; });
    }
    // The 丁目: the number written as one, else the first of several.
    std::optional<long> chome() const
    {
        for (const auto& n : numbers)
            if (n.unit == Number::Chome) return n.value;
        if (numbers.empty() || numbers.front().unit == Number::Banchi) return std::nullopt;
        return numbers.front().value;
    }
    // The 番地 and the number after it: the one written as such; after a
    // written 丁目 the next; of three written with dashes the second, of
    // fewer the first.
    std::optional<std::pair<long, long>> banchi() const
    {
        std::size_t at = numbers.size();
        for (std::size_t i = 0; i < numbers.size(); ++i)
            if (numbers[i].unit == Number::Banchi) {
                at = i;
                break;
            }
        if (at == numbers.size()) {
            if (chomeWritten()) {
                for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
                    if (numbers[i].unit == Number::Chome) at = i + 1;
            } else if (numbers.size() >= 3) {
                at = 1;
            } else if (!numbers.empty()) {
                at = 0;
            }
        }
        if (at >= numbers.size()) return std::nullopt;
        const long sub = at + 1 < numbers.size() ? numbers[at + 1].value : 0;
        return std::pair { numbers[at].value, sub };
    }
};

// Reads the digits at i (at most nine), moving i past them; false when none.
bool readNumber(U16View text, std::size_t& i, long& value);
WrittenNumbers readNumbers(U16View text);

// A floor written after a building's name: 5F, ５階, 地下1階, B1, B1F.
struct WrittenFloor {
    enum { None, Floor, Basement } kind = None;
    long number = 0;
};

WrittenFloor readFloor(U16View text);

} // namespace addressdetail
