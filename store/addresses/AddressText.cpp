#include "addresses/AddressText.h"

#include "text/Cp932.h"
#include "text/TextFold.h"

#include <algorithm>
#include <utility>

using namespace addressdetail;

namespace {

int kanjiDigit(char16_t c)
{
    switch (c) {
    case u'〇':
        return 0;
    case u'一':
        return 1;
    case u'二':
        return 2;
    case u'三':
        return 3;
    case u'四':
        return 4;
    case u'五':
        return 5;
    case u'六':
        return 6;
    case u'七':
        return 7;
    case u'八':
        return 8;
    case u'九':
        return 9;
    default:
        return -1;
    }
}

int kanjiUnit(char16_t c)
{
    switch (c) {
    case u'十':
        return 10;
    case u'百':
        return 100;
    case u'千':
        return 1000;
    default:
        return 0;
    }
}

// Runs of kanji numerals become decimal digits, in list names and written
// text alike, so 北一条西 and 北1条西, 三丁目 and 3丁目 read the same.
void readKanjiNumbers(U16& text)
{
    // Most names hold no numeral: left as they are, with nothing copied.
    if (std::none_of(text.begin(), text.end(), [](char16_t c) { return kanjiDigit(c) >= 0 || kanjiUnit(c) > 0; }))
        return;
    U16 out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (kanjiDigit(text[i]) < 0 && kanjiUnit(text[i]) == 0) {
            out += text[i++];
            continue;
        }
        long total = 0, pending = 0;
        bool pendingSet = false;
        for (; i < text.size(); ++i) {
            const int d = kanjiDigit(text[i]);
            const int unit = kanjiUnit(text[i]);
            if (d >= 0) {
                pending = pendingSet ? pending * 10 + d : d; // 二〇二 is written digit by digit
                pendingSet = true;
            } else if (unit > 0) {
                total += (pendingSet ? pending : 1) * unit;
                pending = 0;
                pendingSet = false;
            } else {
                break;
            }
            if (total > 99999999 || pending > 99999999) break;
        }
        total += pending;
        for (char c : std::to_string(total))
            out += static_cast<char16_t>(c);
    }
    text = std::move(out);
}

bool isKanji(char16_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || c == u'々';
}

// Characters that place names are written with either way, beyond the old
// and new forms the folding already makes one: the list writes 薮野 and
// 塩竈, people 藪野 and 塩釜.
void foldVariants(U16& text)
{
    static constexpr std::u16string_view pairs = u"藪薮籔薮渕淵遙遥鶯鴬竃竈釜竈諫諌鰺鯵檮梼礪砺篭籠靏鶴莵菟祗祇";
    // The lowest and highest of the first of each pair: most characters are outside.
    static constexpr auto bounds = [] {
        char16_t low = 0xFFFF, high = 0;
        for (std::size_t k = 0; k < pairs.size(); k += 2) {
            low = std::min(low, pairs[k]);
            high = std::max(high, pairs[k]);
        }
        return std::pair { low, high };
    }();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= bounds.first && text[i] <= bounds.second) {
            for (std::size_t k = 0; k < pairs.size(); k += 2)
                if (text[i] == pairs[k]) {
                    text[i] = pairs[k + 1];
                    break;
                }
        }
        // 之 and ノ (or の) between two kanji: 一之江, 一ノ江.
        if (text[i] == u'ノ' && i > 0 && i + 1 < text.size() && isKanji(text[i - 1]) && isKanji(text[i + 1]))
            text[i] = u'之';
    }
}

} // namespace

bool addressdetail::isSpaceAt(std::string_view s, std::size_t i, std::size_t& size)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t') {
        size = 1;
        return true;
    }
    if (IsCp932LeadByte(c) && i + 1 < s.size()) {
        size = 2;
        return c == 0x81 && static_cast<unsigned char>(s[i + 1]) == 0x40; // full-width space
    }
    size = 1;
    return false;
}

U16 addressdetail::normalise(std::string_view cp932)
{
    U16 out;
    std::size_t start = 0;
    auto segment = [&](std::size_t end) {
        if (end <= start) return;
        U16 folded = FoldText(cp932.substr(start, end - start), FoldFor::Names);
        foldVariants(folded);
        readKanjiNumbers(folded);
        if (folded.empty()) return;
        if (!out.empty() && isDigit(out.back())) out += u' ';
        out += folded;
    };
    for (std::size_t i = 0; i < cp932.size();) {
        std::size_t size = 1;
        if (isSpaceAt(cp932, i, size)) {
            segment(i);
            start = i + size;
        }
        i += size;
    }
    segment(cp932.size());
    return out;
}

U16 addressdetail::normaliseUtf8(const char* utf8)
{
    return normalise(Utf8ToCp932(utf8).value_or(""));
}

const Words& addressdetail::words()
{
    static const Words w;
    return w;
}

bool addressdetail::readNumber(U16View text, std::size_t& i, long& value)
{
    const std::size_t start = i;
    value = 0;
    while (i < text.size() && isDigit(text[i]) && i - start < 9)
        value = value * 10 + (text[i++] - u'0');
    return i > start;
}

WrittenNumbers addressdetail::readNumbers(U16View text)
{
    const Words& w = words();
    WrittenNumbers out;
    std::size_t i = 0;
    if (startsWith(text, u"第")) ++i;
    for (;;) {
        long value = 0;
        std::size_t at = i;
        if (!readNumber(text, at, value)) break;
        WrittenNumbers::Number n { value, WrittenNumbers::Number::None };
        if (startsWith(text.substr(at), w.chome)) {
            n.unit = WrittenNumbers::Number::Chome;
            at += 2;
        } else if (startsWith(text.substr(at), u"丁")) {
            n.unit = WrittenNumbers::Number::Chome;
            at += 1;
        } else if (startsWith(text.substr(at), u"番地")) {
            n.unit = WrittenNumbers::Number::Banchi;
            at += 2;
        } else if (startsWith(text.substr(at), u"番")) {
            n.unit = WrittenNumbers::Number::Banchi;
            at += 1;
        } else if (startsWith(text.substr(at), u"号")) {
            n.unit = WrittenNumbers::Number::Go;
            at += 1;
        } else if (startsWith(text.substr(at), u"地割")) {
            n.unit = WrittenNumbers::Number::Chome; // Iwate's 地割 stand where 丁目 do
            at += 2;
        }
        out.numbers.push_back(n);
        i = at;
        out.end = i;
        // What joins two numbers: a dash, の, a space; 第 before the next.
        if (startsWith(text.substr(i), u" ")) {
            // After a space only a number goes on (1-1 第一ビル is no third number).
            ++i;
            continue;
        }
        if (startsWith(text.substr(i), w.dash) || startsWith(text.substr(i), w.no)) ++i;
        if (startsWith(text.substr(i), u"第")) ++i;
    }
    return out;
}

WrittenFloor addressdetail::readFloor(U16View text)
{
    WrittenFloor out;
    std::size_t i = 0;
    // A part of the building may stand before its floor: 高層棟１階, タワー15階.
    while (i < text.size() && i < 24 && !isDigit(text[i]) && !startsWith(text.substr(i), u"地下")
        && !startsWith(text.substr(i), u"地階")
        && !((text[i] == u'B' || text[i] == u'b') && i + 1 < text.size() && isDigit(text[i + 1])))
        ++i;
    if (i == text.size() || i == 24) i = 0;
    bool basement = false;
    if (startsWith(text.substr(i), u"地下")) {
        basement = true;
        i += 2;
    } else if (i < text.size() && (text[i] == u'B' || text[i] == u'b')) {
        basement = true;
        ++i;
    } else if (startsWith(text.substr(i), u"地階")) {
        out.kind = WrittenFloor::Basement;
        return out;
    }
    long value = 0;
    std::size_t at = i;
    if (!readNumber(text, at, value)) return out;
    const bool marked = at < text.size() && (text[at] == u'F' || text[at] == u'f' || text[at] == u'階');
    if (!marked && !basement) return out;
    out.kind = basement ? WrittenFloor::Basement : WrittenFloor::Floor;
    out.number = value;
    return out;
}
