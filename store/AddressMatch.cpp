#include "AddressMatch.h"

#include "Cp932.h"
#include "DataSet.h"
#include "OpenSet.h"
#include "TextFold.h"
#include "U_EOrpex.h"
#include "WholeNames.h"
#include "WrittenText.h"

#include <algorithm>
#include <array>
#include <climits>
#include <tuple>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

using U16 = std::u16string;
using U16View = std::u16string_view;

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

int kanjiDigit(char16_t c)
{
    static constexpr U16View digits = u"〇一二三四五六七八九";
    const auto at = digits.find(c);
    return at == U16View::npos ? -1 : static_cast<int>(at);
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

bool isSpaceAt(std::string_view s, std::size_t i, std::size_t& size)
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
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (std::size_t k = 0; k < pairs.size(); k += 2)
            if (text[i] == pairs[k]) {
                text[i] = pairs[k + 1];
                break;
            }
        // 之 and ノ (or の) between two kanji: 一之江, 一ノ江.
        if (text[i] == u'ノ' && i > 0 && i + 1 < text.size() && isKanji(text[i - 1]) && isKanji(text[i + 1]))
            text[i] = u'之';
    }
}

// The loose search's folding for names, with kanji numerals read as numbers.
// Spaces are dropped as the folding drops them, except after a number, where
// one stays so that 1-1 5F does not read as 1-15F.
U16 normalise(std::string_view cp932)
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

U16 normaliseUtf8(const char* utf8)
{
    return normalise(Utf8ToCp932(utf8).value_or(""));
}

bool startsWith(U16View text, U16View prefix)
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

const Words& words()
{
    static const Words w;
    return w;
}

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

bool readNumber(U16View text, std::size_t& i, long& value)
{
    const std::size_t start = i;
    value = 0;
    while (i < text.size() && isDigit(text[i]) && i - start < 9)
        value = value * 10 + (text[i++] - u'0');
    return i > start;
}

WrittenNumbers readNumbers(U16View text)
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

// A floor written after a building's name: 5F, ５階, 地下1階, B1, B1F.
struct WrittenFloor {
    enum { None, Floor, Basement } kind = None;
    long number = 0;
};

WrittenFloor readFloor(U16View text)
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

// One piece of a note on a town: a range of 丁目, 番地 and 号, or a name.
// A bound gives a number per level (丁目 or 地割, 番地, the number after its
// dash, 号), -1 where it says nothing; the written address lies within the
// bounds when it does at the levels they name, compared in order.
enum Level { ChomeLevel, BanchiLevel, SubLevel, GoLevel, LevelCount };
using Bound = std::array<long, LevelCount>;
constexpr Bound kNoBound { -1, -1, -1, -1 };

struct NoteItem {
    bool numeric = false;
    Bound low = kNoBound, high = kNoBound;
    std::vector<long> sequence; // 「１－１－８」: one address's numbers
    U16 name;

    int firstLevel() const
    {
        for (int l = 0; l < LevelCount; ++l)
            if (low[l] >= 0 || high[l] >= 0) return l;
        return LevelCount;
    }
};

struct Note {
    enum Kind { None, Other, Fallback, ExceptBuildings, Floor, FloorUnknown, ChomeOnly, BanchiOnly, Items } kind = None;
    long floor = 0;
    std::vector<NoteItem> items;
};

// 「１～１９丁目」, 「４００－２番地」, 「１０００番地以上」, 「３丁目２８３番以上」,
// 「２丁目１番１～２３号」, 「第１地割～第５地割」. Numbers without a unit are
// left at level -1 in `pending` order for the caller to place.
bool parseNumericItem(U16View text, NoteItem& item, int defaultLevel)
{
    const Words& w = words();
    {
        // Three numbers or more with dashes name one address.
        std::size_t j = 0;
        long value = 0;
        std::vector<long> sequence;
        while (readNumber(text, j, value)) {
            sequence.push_back(value);
            if (!startsWith(text.substr(j), w.dash)) break;
            ++j;
        }
        if (sequence.size() >= 3 && j == text.size()) {
            item.sequence = std::move(sequence);
            item.numeric = true;
            return true;
        }
    }
    std::size_t i = 0;
    struct Token {
        long value;
        int level; // -1: no unit written
        bool dashNext; // 「４００－２」: the next number is the one after the dash
    };
    auto readBound = [&](std::vector<Token>& tokens) {
        for (;;) {
            if (startsWith(text.substr(i), u"第")) ++i;
            long value = 0;
            if (!readNumber(text, i, value)) return !tokens.empty();
            Token t { value, -1, false };
            if (startsWith(text.substr(i), w.chome) || startsWith(text.substr(i), u"地割")) {
                i += 2;
                t.level = ChomeLevel;
            } else if (startsWith(text.substr(i), u"丁")) {
                i += 1;
                t.level = ChomeLevel;
            } else if (startsWith(text.substr(i), u"番地")) {
                i += 2;
                t.level = BanchiLevel;
            } else if (startsWith(text.substr(i), u"番")) {
                i += 1;
                t.level = BanchiLevel;
            } else if (startsWith(text.substr(i), u"号")) {
                i += 1;
                t.level = GoLevel;
            }
            if (startsWith(text.substr(i), w.dash) || startsWith(text.substr(i), w.no)) {
                ++i;
                t.dashNext = true;
            }
            tokens.push_back(t);
        }
    };
    std::vector<Token> low, high;
    if (!readBound(low)) return false;
    bool range = false, atLeast = false, atMost = false;
    if (startsWith(text.substr(i), w.tilde) || startsWith(text.substr(i), u"〜")) {
        ++i;
        range = true;
        if (i < text.size() && !readBound(high)) return false;
        if (high.empty()) atLeast = true; // 「１０－」 left open
    }
    if (startsWith(text.substr(i), u"以上")) {
        i += 2;
        atLeast = true;
    } else if (startsWith(text.substr(i), u"以下")) {
        i += 2;
        atMost = true;
    }
    if (i != text.size()) return false;

    const auto down = [](int level) { return level == ChomeLevel ? BanchiLevel : GoLevel; };
    const auto up = [](int level) { return level == GoLevel ? BanchiLevel : ChomeLevel; };
    // Levels for the numbers written without a unit: from the unit after
    // them, else the one before them, else the other bound's.
    auto place = [&](std::vector<Token>& tokens, const std::vector<Token>* other) {
        for (std::size_t k = tokens.size(); k-- > 0;) {
            Token& t = tokens[k];
            if (t.level >= 0 || (k > 0 && tokens[k - 1].dashNext)) continue;
            if (t.dashNext && k + 1 < tokens.size() && tokens[k + 1].level >= 0)
                t.level = tokens[k + 1].level; // 「４００－２番地」
            else if (!t.dashNext && k + 1 < tokens.size() && tokens[k + 1].level >= 0)
                t.level = up(tokens[k + 1].level);
        }
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            Token& t = tokens[k];
            if (t.level >= 0 || (k > 0 && tokens[k - 1].dashNext)) continue;
            if (k > 0 && tokens[k - 1].level >= 0)
                t.level = down(tokens[k - 1].level);
            else if (other && !other->empty() && other->front().level >= 0)
                t.level = other->front().level;
            else
                t.level = defaultLevel;
        }
        Bound bound = kNoBound;
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            const Token& t = tokens[k];
            if (k > 0 && tokens[k - 1].dashNext) {
                const int head = tokens[k - 1].level;
                bound[head == BanchiLevel ? SubLevel : down(head)] = t.value;
            } else if (t.level >= 0 && t.level < LevelCount) {
                bound[t.level] = t.value;
            }
        }
        return bound;
    };
    item.low = place(low, &high);
    if (!high.empty()) {
        item.high = place(high, nullptr);
        // The high bound shares the low one's levels above its own first.
        int first = LevelCount;
        for (int l = LevelCount; l-- > 0;)
            if (item.high[l] >= 0) first = l;
        for (int l = 0; l < first; ++l)
            item.high[l] = item.low[l];
    } else {
        item.high = item.low;
    }
    int last = -1;
    for (int l = 0; l < LevelCount; ++l)
        if (item.low[l] >= 0) last = l;
    if (atLeast && last >= 0) {
        item.high = item.low;
        item.high[last] = LONG_MAX;
    }
    if (atMost && last >= 0) item.low[last] = 0;
    (void)range;
    item.numeric = true;
    return true;
}

Note parseNote(U16View text)
{
    const Words& w = words();
    Note note;
    if (text.empty()) return note;
    if (text == w.other) {
        note.kind = Note::Other;
        return note;
    }
    if (text == w.exceptBuildings) {
        note.kind = Note::ExceptBuildings;
        return note;
    }
    // A building's floor, after any other note on it: 「（高層棟）（１階）」.
    const auto lastOpen = text.rfind(w.open);
    const U16View last = lastOpen == U16View::npos ? text : text.substr(lastOpen + 1);
    if (last == w.floorUnknown) {
        note.kind = Note::FloorUnknown;
        return note;
    }
    if (last.size() >= 2 && last.back() == u'階') {
        std::size_t i = 0;
        long value = 0;
        if (readNumber(last, i, value) && i + 1 == last.size()) {
            note.kind = Note::Floor;
            note.floor = value;
            return note;
        }
    }
    if (text == w.chome) {
        note.kind = Note::ChomeOnly;
        return note;
    }
    if (text == u"番地") {
        note.kind = Note::BanchiOnly;
        return note;
    }
    note.kind = Note::Items;
    std::vector<U16View> pieces;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(w.comma, start);
        if (end == U16View::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    note.items.resize(pieces.size());
    // 「１、３、５～７丁目」: numbers without a unit take the next item's.
    int level = BanchiLevel;
    for (std::size_t k = pieces.size(); k-- > 0;) {
        NoteItem& item = note.items[k];
        if (!parseNumericItem(pieces[k], item, level)) {
            item = NoteItem {};
            item.name = U16(pieces[k]);
            continue;
        }
        if (pieces[k].find_first_of(u"丁番号割") != U16View::npos && item.firstLevel() < LevelCount)
            level = item.firstLevel();
    }
    // 「２丁目１番１～２３号、２番」: the 番 is of the 丁目 before it.
    for (std::size_t k = 1; k < note.items.size(); ++k) {
        NoteItem& item = note.items[k];
        const NoteItem& before = note.items[k - 1];
        if (!item.numeric || !before.numeric || !item.sequence.empty() || !before.sequence.empty()) continue;
        int deepest = -1;
        for (int l = 0; l < LevelCount; ++l)
            if (before.low[l] >= 0) deepest = l;
        if (deepest < item.firstLevel()) continue;
        for (int l = 0; l < item.firstLevel(); ++l)
            if (before.low[l] >= 0 && before.low[l] == before.high[l]) item.low[l] = item.high[l] = before.low[l];
    }
    return note;
}

// Where a note leaves a row: the higher the better; Excluded rules it out.
// A name of a note found in the text adds its length, so that the longest
// street named decides between two rows of a Kyoto town.
enum Fit { Excluded = -1000, Open = 1000, Plain = 2000, Fits = 3000, FloorFits = 4000 };

struct Row {
    std::int32_t zip = 0;
    std::int32_t townNo = 0;
    std::uint32_t city = 0;
    U16 base; // the town's name before its note, folded, 大字 and 字 dropped
    std::size_t townPart = 0; // for a building: the length of the town's name in `base`
    bool numberNext = false; // a fallback row for a number right after the city
    Note note;
    U16 noteText, notePieces; // the note as read, for a line that goes on with it
    std::string name; // as in the list
};

struct City {
    std::string prefName, name; // as in the list
    std::uint32_t pref = 0;
    std::uint32_t firstRow = 0, rowCount = 0;
};

enum class CityForm { Whole, WithoutCounty, WithoutWard, WardOnly };

struct CityName {
    std::uint32_t city;
    CityForm form;
};

// 大字 and 字 are optional in what people write, so they are left out of names.
U16 withoutAza(U16View text)
{
    U16 out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'大' && i + 1 < text.size() && text[i + 1] == u'字') {
            ++i;
            continue;
        }
        if (text[i] == u'字') continue;
        out += text[i];
    }
    return out;
}

// How a town's name covers the start of the written text.
struct Coverage {
    std::size_t length = 0; // units of the text; 0: not at all
    int shortcuts = 0; // 条 or a final 町 of the name left out in the text
};

// The length of written text that `name` (without 大字 and 字) covers at its
// start, skipping any 大字 and 字 written (大字大曽根 is 大曽根, and 大字大在
// may be 大在 or 大字在: both are tried). The 条 of a Hokkaido name may be
// left out before a dash or a further name (北17西3 for 北17条西3丁目,
// 月寒東2-1 for 月寒東2条1丁目), and the final 町 of a name of three
// characters or more (西小松川 for 西小松川町).
Coverage coveredBy(U16View name, U16View text, std::size_t i = 0, std::size_t j = 0, int depth = 0)
{
    Coverage none;
    if (name.empty() || depth > 4) return none;
    for (; i < name.size(); ++i) {
        if (j + 1 < text.size() && text[j] == u'大' && text[j + 1] == u'字') {
            // Skipped, unless the name's 大 is the one written.
            if (name[i] == u'大') {
                const Coverage kept = coveredBy(name, text, i + 1, j + 1, depth + 1);
                if (kept.length > 0) return kept;
            }
            j += 2;
        }
        while (j < text.size() && text[j] == u'字' && name[i] != u'字')
            ++j;
        if (j < text.size() && text[j] == name[i]) {
            ++j;
            continue;
        }
        // 条 after a number, left out.
        if (name[i] == u'条' && i > 0 && isDigit(name[i - 1]) && j > 0 && isDigit(text[j - 1]) && j < text.size()
            && !isDigit(text[j])) {
            Coverage rest = coveredBy(name, text, i + 1, j, depth + 1);
            if (rest.length > 0) ++rest.shortcuts;
            return rest;
        }
        if (name[i] == u'町' && i + 1 == name.size() && i >= 3) return { j, 1 };
        return none;
    }
    return { j, 0 };
}

} // namespace

struct AddressIndex::Data {
    std::shared_ptr<const OpenSet> set;
    // Each prefecture's cities (first, count in `cities`) with their records,
    // whose towns are read at the first match: telling whether a text reads
    // as an address needs the names alone.
    struct PrefectureCities {
        std::uint32_t first = 0;
        std::vector<TCityRec> records;
    };
    std::vector<PrefectureCities> cityRecords;
    bool rowsRead = false;
    std::vector<U16> prefectures;
    std::vector<U16> shortPrefectures; // 岩手 for 岩手県; 北海道 stays whole
    std::vector<City> cities;
    std::vector<Row> rows;
    // Per city, in the places of its rows: the first letter of each row's
    // town name (0 for none) and the row, sorted, so that the rows whose name
    // starts with a letter are found without a walk over the city.
    struct FirstLetter {
        char16_t letter;
        std::uint32_t row;
        bool operator<(const FirstLetter& o) const { return letter != o.letter ? letter < o.letter : row < o.row; }
    };
    std::vector<FirstLetter> byFirstLetter;
    // Looked up by views of the text, without a copy for each length tried.
    struct ViewHash {
        using is_transparent = void;
        std::size_t operator()(U16View v) const { return std::hash<U16View> {}(v); }
    };
    std::unordered_map<U16, std::vector<CityName>, ViewHash, std::equal_to<>> cityNames;
    std::size_t longestCityName = 0;
};

namespace {

// The rows that stand for the rest of a city: 「以下に掲載がない場合」,
// 「境町の次に番地がくる場合」, 「利島村一円」.
bool isFallback(U16View name, U16View city)
{
    const Words& w = words();
    if (name == w.fallback) return true;
    for (const U16& tail : { w.numberNext, w.wholeCity }) {
        if (name.size() <= tail.size() || !name.ends_with(tail)) continue;
        const U16View head = name.substr(0, name.size() - tail.size());
        if (city.ends_with(head)) return true;
    }
    return false;
}

void addRows(AddressIndex::Data& d, std::uint32_t cityIndex, const std::vector<TTownRec>& towns,
    const WholeNameTable& wholeNames)
{
    const Words& w = words();
    City& city = d.cities[cityIndex];
    city.firstRow = static_cast<std::uint32_t>(d.rows.size());
    std::string prevKana;
    // The row before ended its note with 、 or filled its field: the list went on on the next line.
    bool prevOpen = false;
    for (const TTownRec& town : towns) {
        // A name the set keeps whole is read whole; its pieces on later records are part of it.
        const auto whole = wholeNames.at(town.No);
        if (whole && whole->first != town.No) continue;
        const std::string_view townName = whole ? whole->name : town.Name.view();
        const U16 folded = normalise(townName);
        const auto open = folded.find(w.open);
        U16View note = open == U16::npos ? U16View {} : U16View(folded).substr(open + 1);
        // The importer closes a note that the list continues on the next line.
        if (!note.empty() && note.back() == w.close[0]) note.remove_suffix(1);
        const bool rowIsPiece = open == U16::npos && !folded.empty() && folded.back() == w.close[0];
        const U16 base = withoutAza(U16View(folded).substr(0, open == U16::npos ? folded.size() : open));
        const std::size_t begin = city.firstRow;
        Row* prev = d.rows.size() > begin ? &d.rows.back() : nullptr;
        const bool middle = open == U16::npos && !rowIsPiece;
        if (prev && prev->zip == town.Zip && prev->note.kind == Note::Items
            && (rowIsPiece
                || (prevOpen && town.Kana.view() == prevKana && (prev->base == base || (middle && !folded.empty()))))) {
            // A note the list wrote over several lines is read as one: a line
            // that goes on where the one before broke off (in the middle of a
            // name, or after its 、), or one that names the town again.
            const U16 piece = rowIsPiece ? U16(U16View(folded).substr(0, folded.size() - 1))
                : middle                 ? folded
                                         : U16(note);
            // The line may have broken off inside a name (寺町通松原 / 下る) or
            // lost its end to the field's length (松原通寺町東 / 西入): both
            // readings are kept, the pieces joined as they are and apart.
            if (!prev->notePieces.empty() && prev->notePieces.back() != w.comma[0]) prev->notePieces += w.comma;
            prev->notePieces += piece;
            prev->noteText += piece;
            prev->note = parseNote(prev->noteText);
            for (NoteItem& item : parseNote(prev->notePieces).items)
                if (!item.numeric
                    && std::none_of(prev->note.items.begin(), prev->note.items.end(),
                        [&](const NoteItem& o) { return !o.numeric && o.name == item.name; }))
                    prev->note.items.push_back(std::move(item));
            prevOpen = (!piece.empty() && piece.back() == w.comma[0]) || town.Name.view().size() >= 56;
            continue;
        }
        Row row;
        row.zip = town.Zip;
        row.townNo = town.No;
        row.city = cityIndex;
        row.name = townName;
        if (isFallback(folded, normalise(city.name))) {
            row.note.kind = Note::Fallback;
            row.numberNext = folded.size() > w.numberNext.size() && folded.ends_with(w.numberNext);
        } else if (folded.size() > w.numberNext.size() && folded.ends_with(w.numberNext)) {
            // 「大島町の次に番地がくる場合」: a former town merged into the city,
            // the rest of which this row holds.
            row.base = withoutAza(U16View(folded).substr(0, folded.size() - w.numberNext.size()));
            row.note.kind = Note::Other;
        } else {
            row.base = base;
            row.noteText = row.notePieces = note;
            row.note = parseNote(note);
        }
        prevOpen = (!note.empty() && note.back() == w.comma[0]) || (!whole && town.Name.view().size() >= 56);
        prevKana = town.Kana.str();
        d.rows.push_back(std::move(row));
    }
    city.rowCount = static_cast<std::uint32_t>(d.rows.size()) - city.firstRow;
    // The note's text served to join its lines; the parsed note stays.
    for (std::uint32_t i = city.firstRow; i < d.rows.size(); ++i) {
        d.rows[i].noteText = U16();
        d.rows[i].notePieces = U16();
    }
    // A building's row names the town and then the building: 恵比寿恵比寿ガーデン
    // プレイス under 恵比寿（次のビルを除く）. The town's part is the longest other
    // row's name that starts it.
    for (std::uint32_t i = city.firstRow; i < d.rows.size(); ++i) {
        Row& row = d.rows[i];
        if (row.note.kind != Note::Floor && row.note.kind != Note::FloorUnknown) continue;
        row.townPart = row.base.size();
        std::size_t best = 0;
        for (std::uint32_t j = city.firstRow; j < d.rows.size(); ++j) {
            const Row& other = d.rows[j];
            if (other.note.kind == Note::Floor || other.note.kind == Note::FloorUnknown) continue;
            if (other.base.size() < row.base.size() && other.base.size() > best && startsWith(row.base, other.base))
                best = other.base.size();
        }
        if (best > 0) row.townPart = best;
    }
}

void addCityNames(AddressIndex::Data& d, std::uint32_t cityIndex)
{
    const U16 name = normalise(d.cities[cityIndex].name);
    auto add = [&](U16View form, CityForm how) {
        if (form.empty()) return;
        d.cityNames[U16(form)].push_back({ cityIndex, how });
        d.longestCityName = std::max(d.longestCityName, form.size());
    };
    add(name, CityForm::Whole);
    // 余市郡余市町 is written 余市町 as often.
    const auto county = name.find(u'郡');
    if (county != U16::npos && county > 0 && name.back() != u'市')
        add(U16View(name).substr(county + 1), CityForm::WithoutCounty);
    // 札幌市中央区: the city alone leaves the ward to the town.
    const auto shi = name.find(u'市');
    if (shi != U16::npos && shi + 1 < name.size() && name.back() == u'区') {
        add(U16View(name).substr(0, shi + 1), CityForm::WithoutWard);
        // 北区梅田: the ward alone, which the town decides among the cities.
        add(U16View(name).substr(shi + 1), CityForm::WardOnly);
    }
}

} // namespace

const fs::path& AddressIndex::folder() const
{
    return d->set->folder();
}

const OpenSet& AddressIndex::set() const
{
    return *d->set;
}

AddressIndex::AddressIndex(const fs::path& folder)
    : AddressIndex(std::make_shared<const OpenSet>(folder))
{
}

AddressIndex::AddressIndex(std::shared_ptr<const OpenSet> set)
    : d(std::make_unique<Data>())
{
    // Every record from the one set: its files stay open while it lives.
    d->set = std::move(set);
    const OpenSet& data = *d->set;
    const std::vector<TPrefectureRec>& prefectures = data.prefectures();
    for (std::uint32_t p = 0; p < prefectures.size(); ++p) {
        d->prefectures.push_back(normalise(prefectures[p].Name.view()));
        U16 shortName = d->prefectures.back();
        if (shortName.size() >= 3
            && (shortName.back() == u'県' || shortName.back() == u'府' || shortName.back() == u'都'))
            shortName.pop_back();
        d->shortPrefectures.push_back(std::move(shortName));
        auto cities = data.cities(prefectures[p]);
        d->cityRecords.push_back({ static_cast<std::uint32_t>(d->cities.size()), {} });
        for (const TCityRec& c : cities) {
            City city;
            city.prefName = prefectures[p].Name.str();
            city.name = c.Name.str();
            city.pref = p;
            d->cities.push_back(std::move(city));
            addCityNames(*d, static_cast<std::uint32_t>(d->cities.size() - 1));
        }
        d->cityRecords.back().records = std::move(cities);
    }
}

namespace {

// The name a row's town is found by: a building's row by its town's part.
U16View townNameOf(const Row& row)
{
    const bool building = row.note.kind == Note::Floor || row.note.kind == Note::FloorUnknown;
    return U16View(row.base).substr(0, building ? row.townPart : row.base.size());
}

// The towns of every city, read from the set once, a prefecture at a time.
void readRows(AddressIndex::Data& d)
{
    d.rows.clear(); // a read that failed before starts again
    // Room for a row per town, made once: a row is large, and growing or
    // shrinking the rows would hold two copies of them at once. A name the
    // list wrote over several lines leaves a few places unused.
    std::size_t towns = 0;
    for (const auto& pref : d.cityRecords)
        for (const TCityRec& c : pref.records)
            towns += static_cast<std::size_t>(std::max(c.TownCount, 0));
    d.rows.reserve(towns);
    const storedetail::File* namesFile = d.set->checked().names();
    const WholeNameTable wholeNames = namesFile ? WholeNameTable(*namesFile) : WholeNameTable();
    for (const auto& pref : d.cityRecords) {
        const std::vector<TCityRec>& cities = pref.records;
        if (cities.empty()) continue;
        const std::int32_t firstTown = cities.front().FirstTown;
        const std::int32_t townCount = cities.back().FirstTown + cities.back().TownCount - firstTown;
        const auto towns = d.set->townRun(firstTown, townCount);
        for (std::uint32_t i = 0; i < cities.size(); ++i) {
            const TCityRec& c = cities[i];
            if (c.FirstTown < firstTown || c.TownCount < 0 || c.FirstTown - firstTown + c.TownCount > townCount)
                throw StoreError("city.dat の市区町村が town.dat と合いません。データを取り込み直してください。");
            const auto from = towns.begin() + (c.FirstTown - firstTown);
            addRows(d, pref.first + i, std::vector<TTownRec>(from, from + c.TownCount), wholeNames);
        }
    }
    d.cityRecords.clear();
    d.byFirstLetter.resize(d.rows.size());
    for (std::uint32_t r = 0; r < d.rows.size(); ++r) {
        const U16View name = townNameOf(d.rows[r]);
        d.byFirstLetter[r] = { name.empty() ? char16_t(0) : name[0], r };
    }
    for (const City& city : d.cities)
        std::sort(d.byFirstLetter.begin() + city.firstRow, d.byFirstLetter.begin() + city.firstRow + city.rowCount);
    d.rowsRead = true;
}

} // namespace

AddressIndex::~AddressIndex() = default;

bool AddressAnswer::codeFits() const
{
    return writtenCode
        && std::any_of(rows.begin(), rows.end(), [&](const AddressMatch& m) { return m.zip == *writtenCode; });
}

namespace {

std::int32_t digitAt(std::string_view s, std::size_t& i)
{
    if (i < s.size() && s[i] >= '0' && s[i] <= '9') return s[i++] - '0';
    // Full-width digits: 0x82 0x4F to 0x82 0x58.
    if (i + 1 < s.size() && static_cast<unsigned char>(s[i]) == 0x82) {
        const auto t = static_cast<unsigned char>(s[i + 1]);
        if (t >= 0x4F && t <= 0x58) {
            i += 2;
            return t - 0x4F;
        }
    }
    return -1;
}

bool hyphenAt(std::string_view s, std::size_t& i)
{
    if (i < s.size() && s[i] == '-') {
        ++i;
        return true;
    }
    // ｰ (half width), as the code fields take it.
    if (i < s.size() && static_cast<unsigned char>(s[i]) == 0xB0) {
        ++i;
        return true;
    }
    // －, ー, ‐, ― and ─ in code page 932.
    for (const char* dash : { "\x81\x7C", "\x81\x5B", "\x81\x5D", "\x81\x5C", "\x84\x9F" })
        if (s.substr(i, 2) == dash) {
            i += 2;
            return true;
        }
    return false;
}

void skipSpaces(std::string_view s, std::size_t& i)
{
    std::size_t size = 1;
    while (i < s.size() && isSpaceAt(s, i, size))
        i += size;
}

} // namespace

std::optional<WrittenCodePrefix> ReadCodePrefix(std::string_view s)
{
    std::size_t i = 0;
    skipSpaces(s, i);
    if (s.substr(i, 2) == "\x81\xA7") { // 〒
        i += 2;
        skipSpaces(s, i);
    }
    std::int32_t code = 0;
    for (int n = 0; n < 7; ++n) {
        if (n == 3 && !hyphenAt(s, i)) {
            std::size_t size = 1;
            if (i < s.size() && isSpaceAt(s, i, size)) i += size; // 100 0001
        }
        const std::int32_t d = digitAt(s, i);
        if (d < 0) return std::nullopt;
        code = code * 10 + d;
    }
    std::size_t after = i;
    if (digitAt(s, after) >= 0) return std::nullopt; // more than seven digits: not a code
    skipSpaces(s, i);
    return WrittenCodePrefix { code, i };
}

namespace {

struct Candidate {
    std::uint32_t row;
    bool townFound;
    std::size_t covered; // units of the text that the city and town cover
    int fit;
    CityForm form;
    bool prefWritten;
    bool streets; // a Kyoto town found after its streets
    bool outsideNotes = false; // the town found, but its notes leave out the numbers
};

// The reading that covers more of the text wins: a ward written whole
// (大阪市福島区) is not the city and a town of its name (大阪市 + 福島).
bool better(const Candidate& a, const Candidate& b)
{
    if (a.covered != b.covered) return a.covered > b.covered;
    if (a.townFound != b.townFound) return a.townFound;
    return a.fit > b.fit;
}

bool same(const Candidate& a, const Candidate& b)
{
    return a.townFound == b.townFound && a.covered == b.covered && a.fit == b.fit;
}

enum class Within { Yes, No, Unknown };

// Whether the written numbers lie within a note's range of 丁目, 番地 and 号.
Within withinItem(const NoteItem& item, const WrittenNumbers& numbers)
{
    std::array<std::optional<long>, LevelCount> written;
    const auto& n = numbers.numbers;
    if (item.low[ChomeLevel] >= 0 || item.high[ChomeLevel] >= 0) {
        written[ChomeLevel] = numbers.chome();
        std::size_t at = 0;
        for (std::size_t i = 0; i < n.size(); ++i)
            if (n[i].unit == WrittenNumbers::Number::Chome) {
                at = i;
                break;
            }
        if (written[ChomeLevel]) {
            if (at + 1 < n.size()) written[BanchiLevel] = n[at + 1].value;
            if (at + 2 < n.size()) written[SubLevel] = written[GoLevel] = n[at + 2].value;
        }
    } else if (const auto banchi = numbers.banchi()) {
        written[BanchiLevel] = banchi->first;
        written[SubLevel] = banchi->second; // 0: none written
        if (banchi->second != 0) written[GoLevel] = banchi->second;
    }
    enum Order { Less, Equal, Greater, Unknown };
    auto compare = [&](const Bound& bound, long missing) {
        for (int l = 0; l < LevelCount; ++l) {
            if (item.low[l] < 0 && item.high[l] < 0) continue;
            const long b = bound[l] >= 0 ? bound[l] : missing;
            if (!written[l]) return Unknown;
            if (*written[l] != b) return *written[l] < b ? Less : Greater;
        }
        return Equal;
    };
    const Order low = compare(item.low, 0), high = compare(item.high, LONG_MAX);
    if (low == Less || high == Greater) return Within::No;
    if (low == Unknown || high == Unknown) return Within::Unknown;
    return Within::Yes;
}

// Where a note leaves a row of the town found, for the text after the city
// (`written`) and the numbers after the town.
int noteFit(const Note& note, const WrittenNumbers& numbers, U16View written)
{
    switch (note.kind) {
    case Note::None:
        return Plain;
    case Note::Other:
    case Note::Fallback:
        return Open;
    case Note::ChomeOnly:
        if (numbers.chomeWritten()) return Fits;
        return numbers.banchiWritten() ? Excluded : Open;
    case Note::BanchiOnly:
        if (numbers.chomeWritten()) return Excluded;
        return numbers.banchiWritten() ? Fits : Open;
    case Note::ExceptBuildings:
        return Plain;
    case Note::Floor:
    case Note::FloorUnknown:
        return Excluded; // buildings are matched by their names
    case Note::Items:
        break;
    }
    bool decided = true;
    int named = -1;
    for (const NoteItem& item : note.items) {
        if (!item.numeric) {
            if (!item.name.empty() && written.find(item.name) != U16View::npos)
                named = std::max(named, static_cast<int>(std::min<std::size_t>(item.name.size(), 999)));
            decided = false;
            continue;
        }
        if (!item.sequence.empty()) {
            // 「１－３－４」: the address itself, number for number.
            if (numbers.numbers.size() < item.sequence.size()) {
                decided = false;
                continue;
            }
            if (std::equal(item.sequence.begin(), item.sequence.end(), numbers.numbers.begin(),
                    [](long a, const WrittenNumbers::Number& b) { return a == b.value; }))
                return Fits;
            continue;
        }
        switch (withinItem(item, numbers)) {
        case Within::Yes:
            return Fits;
        case Within::Unknown:
            decided = false;
            break;
        case Within::No:
            break;
        }
    }
    if (named >= 0) return Fits + named;
    return decided ? Excluded : Open;
}

// Where the address may start in the text: at once, after labels and
// brackets in front (【会場】, (本社), 住所：) and a code after them, or at
// the first prefecture named further on (after a company's name).
std::vector<std::size_t> startsOf(U16View text, const std::vector<U16>& prefectures)
{
    std::vector<std::size_t> starts { 0 };
    std::size_t i = 0;
    for (bool more = true; more && i < text.size();) {
        more = false;
        static constexpr std::u16string_view opens = u"(【[「『〔<《〈", closes = u")】]」』〕>》〉";
        const auto kind = opens.find(text[i]);
        if (kind != std::u16string_view::npos) {
            const auto close = text.find(closes[kind], i + 1);
            if (close != U16View::npos && close - i <= 40) {
                i = close + 1;
                more = true;
            }
        }
        const auto colon = text.substr(i, 16).find(u':');
        if (colon != U16View::npos) {
            i += colon + 1;
            more = true;
        }
        while (i < text.size() && text[i] == u' ')
            ++i;
        if (i < text.size() && text[i] == u'〒') {
            ++i;
            more = true;
        }
        // A code: digits, a dash, more digits.
        std::size_t j = i;
        while (j < text.size() && (isDigit(text[j]) || text[j] == u'ー' || text[j] == u' ') && j - i < 10)
            ++j;
        if (j - i >= 7 && j < text.size() && !isDigit(text[j])) {
            i = j;
            more = true;
        }
    }
    if (i > 0 && i < text.size()) starts.push_back(i);
    std::size_t first = U16View::npos;
    for (const U16& pref : prefectures) {
        const auto at = text.find(pref, 1);
        if (at != U16View::npos) first = std::min(first, at);
    }
    if (first != U16View::npos && first != i) starts.push_back(first);
    return starts;
}

} // namespace

bool AddressIndex::readsAsAddress(std::string_view written) const
{
    std::size_t from = 0;
    if (auto code = ReadCodePrefix(written)) from = code->length;
    const U16 text = normalise(written.substr(from));
    for (const U16& pref : d->prefectures)
        if (startsWith(text, pref) && text.size() > pref.size()) return true;
    for (std::size_t n = std::min(d->longestCityName, text.size() - (text.empty() ? 0 : 1)); n >= 1; --n)
        if (d->cityNames.count(text.substr(0, n))) return true;
    return false;
}

bool AddressIndex::mayReadAsAddress(std::string_view written)
{
    std::size_t from = 0;
    if (auto code = ReadCodePrefix(written)) from = code->length;
    // A name of one character at the least, then one more.
    return normalise(written.substr(from)).size() >= 2;
}

AddressAnswer AddressIndex::match(std::string_view written, bool codesOnly) const
{
    if (!d->rowsRead) readRows(*d);
    const Words& w = words();
    AddressAnswer answer;
    std::size_t from = 0;
    if (auto code = ReadCodePrefix(written)) {
        answer.writtenCode = code->code;
        from = code->length;
    }
    const std::string_view addressText = written.substr(from);
    const U16 text = normalise(addressText);
    if (text.empty()) return answer;

    std::vector<Candidate> best;
    std::vector<std::size_t> bestEnd; // where the covered text ends, per candidate
    auto offer = [&](const Candidate& c, std::size_t end) {
        if (!best.empty() && better(best.front(), c)) return;
        if (!best.empty() && !same(best.front(), c)) {
            best.clear();
            bestEnd.clear();
        }
        best.push_back(c);
        bestEnd.push_back(end);
    };

    for (const std::size_t start : startsOf(text, d->prefectures)) {
        // The prefecture, when written; without its 県, 府 or 都 only before a city.
        std::optional<std::uint32_t> pref;
        std::size_t afterPref = start;
        for (std::uint32_t p = 0; p < d->prefectures.size(); ++p)
            if (startsWith(U16View(text).substr(start), d->prefectures[p])) {
                pref = p;
                afterPref = start + d->prefectures[p].size();
            }
        if (!pref) {
            for (std::uint32_t p = 0; p < d->prefectures.size() && !pref; ++p) {
                const U16& shortName = d->shortPrefectures[p];
                if (!startsWith(U16View(text).substr(start), shortName)) continue;
                const U16View after = U16View(text).substr(start + shortName.size());
                for (std::size_t n = std::min(d->longestCityName, after.size()); n >= 1 && !pref; --n) {
                    const auto found = d->cityNames.find(after.substr(0, n));
                    if (found == d->cityNames.end()) continue;
                    for (const CityName& cn : found->second)
                        if (d->cities[cn.city].pref == p) {
                            pref = p;
                            afterPref = start + shortName.size();
                        }
                }
            }
        }

        const U16View afterPrefText = U16View(text).substr(afterPref);
        const std::size_t longest = std::min(d->longestCityName, afterPrefText.size());
        for (std::size_t n = longest; n >= 1; --n) {
            const auto found = d->cityNames.find(afterPrefText.substr(0, n));
            if (found == d->cityNames.end()) continue;
            for (const CityName& cn : found->second) {
                const City& city = d->cities[cn.city];
                if (pref && city.pref != *pref) continue;
                const std::size_t cityEnd = afterPref + n;
                const U16View rest = U16View(text).substr(cityEnd);
                Candidate base { 0, false, n, Open, cn.form, pref.has_value(), false };

                // Kyoto: the town stands after the streets and the turn (上る, 西入).
                std::size_t townFrom = 0;
                for (const U16& turn : w.streetTurns) {
                    const auto at = rest.rfind(turn);
                    if (at != U16View::npos) townFrom = std::max(townFrom, at + turn.size());
                }
                const bool streets = townFrom > 0;

                // The town: the longest name that starts what follows.
                // More text covered wins, then fewer shortcuts, then the longer name.
                U16View townName;
                std::size_t townStart = 0, townCovered = 0;
                int townShortcuts = 0;
                const std::uint32_t end = city.firstRow + city.rowCount;
                // The city's rows whose town name starts with `letter`, in list order.
                auto rowsStartingWith = [&](char16_t letter) {
                    const auto first = d->byFirstLetter.cbegin() + city.firstRow;
                    return std::equal_range(first, first + city.rowCount, Data::FirstLetter { letter, 0 },
                        [](const Data::FirstLetter& a, const Data::FirstLetter& b) { return a.letter < b.letter; });
                };
                auto tryTown = [&](std::size_t at, std::uint32_t r) {
                    const U16View name = townNameOf(d->rows[r]);
                    if (name.empty()) return;
                    const Coverage covered = coveredBy(name, rest.substr(at));
                    if (covered.length == 0) return;
                    if (covered.shortcuts > 0 && name.back() != u'町') {
                        // 石山4-14 is 石山 4番14号 where 石山 is a town too, not 石山4条.
                        const U16View head = name.substr(0, name.find_first_of(u"0123456789"));
                        bool headIsTown = false;
                        for (std::uint32_t o = city.firstRow; o < end && !headIsTown; ++o)
                            headIsTown = d->rows[o].base == head;
                        if (headIsTown) return;
                    }
                    const auto key = std::tuple(at + covered.length, -covered.shortcuts, name.size());
                    if (!townName.empty() && key <= std::tuple(townCovered, -townShortcuts, townName.size())) return;
                    townName = name;
                    townStart = at;
                    townCovered = at + covered.length;
                    townShortcuts = covered.shortcuts;
                };
                // The rows in list order whose name starts with the letter at
                // `at`; every row where 大字 or 字 may be left out before it.
                auto findTown = [&](std::size_t at) {
                    if (at >= rest.size()) return;
                    if (rest[at] == u'大' || rest[at] == u'字') {
                        for (std::uint32_t r = city.firstRow; r < end; ++r)
                            tryTown(at, r);
                        return;
                    }
                    const auto [from, to] = rowsStartingWith(rest[at]);
                    for (auto it = from; it != to; ++it)
                        tryTown(at, it->row);
                };
                if (streets) {
                    // Descriptors between the streets and the town: 二丁目, 二筋目, 西側, 角.
                    for (bool more = true; more;) {
                        more = false;
                        std::size_t at = townFrom;
                        long value = 0;
                        if (readNumber(rest, at, value)
                            && (startsWith(rest.substr(at), u"丁目") || startsWith(rest.substr(at), u"筋目"))) {
                            townFrom = at + 2;
                            more = true;
                        }
                        for (const char16_t* side : { u"東側", u"西側", u"南側", u"北側", u"角" })
                            if (startsWith(rest.substr(townFrom), side)) {
                                townFrom += std::char_traits<char16_t>::length(side);
                                more = true;
                            }
                    }
                    findTown(townFrom);
                    // Or further on, after a stretch of streets (…より…まで).
                    for (std::size_t at = townFrom + 1; townName.empty() && at < rest.size(); ++at)
                        findTown(at);
                }
                if (townName.empty()) findTown(0);

                // A city without a town named, or whose town's rows all leave out
                // the numbers written: its 「以下に掲載がない場合」 row, or its
                // 「…の次に番地がくる場合」 row for a number right after it.
                auto offerFallback = [&](bool outsideNotes) {
                    const bool numberFirst = !rest.empty() && isDigit(rest.front());
                    bool preferred = false;
                    for (std::uint32_t r = city.firstRow; r < end; ++r)
                        if (d->rows[r].note.kind == Note::Fallback && d->rows[r].numberNext == numberFirst)
                            preferred = true;
                    for (std::uint32_t r = city.firstRow; r < end; ++r)
                        if (d->rows[r].note.kind == Note::Fallback
                            && (!preferred || d->rows[r].numberNext == numberFirst)) {
                            Candidate c = base;
                            c.row = r;
                            c.outsideNotes = outsideNotes;
                            offer(c, cityEnd);
                        }
                };
                if (townName.empty()) {
                    offerFallback(false);
                    continue;
                }
                // After the town, a dash may stand where 条 was left out (月寒東2-1-1).
                std::size_t numbersFrom = townCovered;
                if (townShortcuts > 0 && numbersFrom < rest.size() && rest[numbersFrom] == w.dash[0]) ++numbersFrom;
                const WrittenNumbers numbers = readNumbers(rest.substr(numbersFrom));
                // The names of a town's notes are looked for around its own name.
                U16 aroundTown(rest.substr(0, townStart));
                for (const char16_t* aza : { u"大字", u"字" })
                    if (startsWith(rest.substr(townStart), aza)) {
                        aroundTown += aza;
                        break;
                    }
                aroundTown += u'|';
                aroundTown += rest.substr(townCovered);

                // A building of the town named anywhere after it: its floor's row,
                // or its （地階・階層不明） row.
                std::vector<std::pair<std::uint32_t, int>> fits;
                bool buildingNamed = false;
                std::size_t buildingLength
                    = 0; // the longest building named: 新丸の内ビルディング, not 丸の内ビルディング
                const std::size_t searchFrom = streets ? townFrom : 0;
                // Every row below is of the town found, whose name starts its own.
                const auto [sameFrom, sameTo] = rowsStartingWith(townName[0]);
                for (auto it = sameFrom; it != sameTo; ++it) {
                    const std::uint32_t r = it->row;
                    const Row& row = d->rows[r];
                    if (row.note.kind != Note::Floor && row.note.kind != Note::FloorUnknown) continue;
                    if (row.townPart != townName.size() || row.base.size() == row.townPart) continue;
                    if (!startsWith(row.base, townName)) continue;
                    const U16View building = U16View(row.base).substr(row.townPart);
                    const auto at = rest.find(building, searchFrom);
                    if (at == U16View::npos || building.size() < buildingLength) continue;
                    if (building.size() > buildingLength) fits.clear();
                    buildingLength = building.size();
                    buildingNamed = true;
                    const WrittenFloor floor = readFloor(rest.substr(at + building.size()));
                    int fit = Excluded;
                    if (row.note.kind == Note::FloorUnknown)
                        fit = Fits;
                    else if (floor.kind == WrittenFloor::Floor && floor.number == row.note.floor)
                        fit = FloorFits;
                    if (fit != Excluded) fits.emplace_back(r, fit);
                }
                if (!buildingNamed) {
                    // A row without a note beside rows with notes holds what they leave.
                    bool notedRows = false;
                    for (auto it = sameFrom; it != sameTo; ++it) {
                        const Row& row = d->rows[it->row];
                        if (row.base == townName
                            && (row.note.kind == Note::Items || row.note.kind == Note::ChomeOnly
                                || row.note.kind == Note::BanchiOnly))
                            notedRows = true;
                    }
                    for (auto it = sameFrom; it != sameTo; ++it) {
                        const std::uint32_t r = it->row;
                        const Row& row = d->rows[r];
                        if (row.base != townName || row.note.kind == Note::Fallback) continue;
                        if (row.note.kind == Note::Floor || row.note.kind == Note::FloorUnknown) continue;
                        int fit = noteFit(row.note, numbers, aroundTown);
                        if (row.note.kind == Note::None && notedRows) fit = Open;
                        if (fit != Excluded) fits.emplace_back(r, fit);
                    }
                }
                if (fits.empty()) {
                    offerFallback(true);
                    continue;
                }
                int top = Excluded;
                for (const auto& f : fits)
                    top = std::max(top, f.second);
                for (const auto& [r, fit] : fits) {
                    if (fit != top) continue;
                    Candidate c = base;
                    c.row = r;
                    c.townFound = true;
                    c.covered = n + townCovered - townStart;
                    c.fit = fit;
                    c.streets = streets;
                    offer(c, cityEnd + townCovered);
                }
            }
        }

        if (!best.empty()) break;
    }

    // Where the written text that the list covers ends, in bytes of the
    // original: the shortest start whose folding is as long.
    auto restOf = [&](std::size_t units) {
        std::vector<std::size_t> bounds;
        for (std::size_t i = 0; i < addressText.size();) {
            bounds.push_back(i);
            i += IsCp932LeadByte(static_cast<unsigned char>(addressText[i])) ? 2 : 1;
        }
        bounds.push_back(addressText.size());
        std::size_t lo = 0, hi = bounds.size() - 1;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (normalise(addressText.substr(0, bounds[mid])).size() >= units)
                hi = mid;
            else
                lo = mid + 1;
        }
        std::string_view rest = addressText.substr(std::min(bounds[lo], addressText.size()));
        std::size_t i = 0;
        skipSpaces(rest, i);
        rest.remove_prefix(i);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
            rest.remove_suffix(1);
        while (rest.size() >= 2 && rest.substr(rest.size() - 2) == "\x81\x40")
            rest.remove_suffix(2);
        return std::string(rest);
    };

    std::string lastRest;
    for (std::size_t i = 0; i < best.size(); ++i) {
        const Candidate& c = best[i];
        const Row& row = d->rows[c.row];
        const City& city = d->cities[row.city];
        AddressMatch m;
        m.zip = row.zip;
        m.townNo = row.townNo;
        m.address = CleanAddressText(city.prefName + city.name + row.name);
        if (std::any_of(answer.rows.begin(), answer.rows.end(),
                [&](const AddressMatch& o) { return o.zip == m.zip && o.address == m.address; }))
            continue;
        if (codesOnly) {
            answer.rows.push_back(std::move(m));
            continue;
        }
        std::vector<std::string> how;
        if (!c.prefWritten) how.push_back("都道府県を補って");
        if (c.form == CityForm::WithoutCounty) how.push_back("郡を補って");
        if (c.form == CityForm::WithoutWard) how.push_back("区を補って");
        if (c.form == CityForm::WardOnly) how.push_back("市を補って");
        if (!c.townFound) {
            how.push_back(
                c.outsideNotes ? "町域の注記の外（以下に掲載がない場合）" : "町域なし（以下に掲載がない場合）");
        } else {
            how.push_back(c.streets ? "通り名の後の町域" : "町域");
            switch (row.note.kind) {
            case Note::Other:
                how.push_back("その他");
                break;
            case Note::ExceptBuildings:
                how.push_back("ビル以外");
                break;
            case Note::Floor:
                how.push_back("ビルの階");
                break;
            case Note::FloorUnknown:
                how.push_back("ビル（階層不明）");
                break;
            case Note::ChomeOnly:
            case Note::BanchiOnly:
            case Note::Items:
                how.push_back(c.fit >= Fits ? "注記に合う" : "注記で決まらない");
                break;
            default:
                break;
            }
        }
        if (answer.writtenCode) how.push_back(*answer.writtenCode == m.zip ? "郵便番号一致" : "郵便番号が違う");
        for (std::size_t k = 0; k < how.size(); ++k)
            m.how += (k ? "・" : "") + how[k];
        // Rows of one reading share where it ends: the rest is found once.
        if (i == 0 || bestEnd[i] != bestEnd[i - 1] || answer.rows.empty()) lastRest = restOf(bestEnd[i]);
        m.rest = lastRest;
        answer.rows.push_back(std::move(m));
    }
    if (answer.writtenCode)
        std::stable_partition(answer.rows.begin(), answer.rows.end(),
            [&](const AddressMatch& m) { return m.zip == *answer.writtenCode; });
    return answer;
}

std::vector<std::string> AddressHitLines(
    const AddressIndex& index, const std::vector<TPrefectureRec>& prefectures, std::string_view text)
{
    std::vector<std::string> lines;
    if (!index.readsAsAddress(text)) return lines;
    for (const AddressMatch& row : index.match(text, true).rows) {
        const bool chosen = std::any_of(prefectures.begin(), prefectures.end(),
            [&](const TPrefectureRec& p) { return std::string_view(row.address).starts_with(p.Name.view()); });
        if (!chosen) continue;
        std::string line = FormatZip7(row.zip);
        line.append(",").append(row.address);
        lines.push_back(std::move(line));
    }
    return lines;
}
