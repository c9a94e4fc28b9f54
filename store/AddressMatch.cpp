#include "AddressMatch.h"

#include "Cp932.h"
#include "TextFold.h"
#include "U_EOrpex.h"
#include "WrittenText.h"

#include <algorithm>
#include <climits>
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
    U16 numberNext = normaliseUtf8("の次に番地がくる場合");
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
            at += 2;
        }
        out.numbers.push_back(n);
        i = at;
        out.end = i;
        // What joins two numbers: a dash, の, a space; 第 before the next.
        if (startsWith(text.substr(i), w.dash) || startsWith(text.substr(i), w.no) || startsWith(text.substr(i), u" "))
            ++i;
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
    while (i < text.size() && text[i] == u' ')
        ++i;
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

// One piece of a note on a town: a range of 丁目 or 番地, or a name.
struct NoteItem {
    bool numeric = false;
    WrittenNumbers::Number::Unit unit = WrittenNumbers::Number::None;
    long chome = -1; // 「３丁目２８３番以上」: the 丁目 the 番地 belong to
    std::pair<long, long> low { 0, 0 }, high { 0, 0 };
    std::vector<long> sequence; // 「１－１－８」: one address's numbers
    U16 name;
};

struct Note {
    enum Kind { None, Other, Fallback, ExceptBuildings, Floor, FloorUnknown, ChomeOnly, BanchiOnly, Items } kind = None;
    long floor = 0;
    std::vector<NoteItem> items;
};

// 「１～１９丁目」, 「４００－２番地」, 「１０００番地以上」, 「３丁目２８３番以上」.
bool parseNumericItem(U16View text, NoteItem& item)
{
    const Words& w = words();
    std::size_t i = 0;
    auto pair = [&](std::pair<long, long>& out) {
        long value = 0;
        if (!readNumber(text, i, value)) return false;
        out = { value, 0 };
        if (startsWith(text.substr(i), w.dash)) {
            ++i;
            if (!readNumber(text, i, value)) return false;
            out.second = value;
        }
        return true;
    };
    auto unit = [&]() {
        if (startsWith(text.substr(i), w.chome)) {
            i += 2;
            return WrittenNumbers::Number::Chome;
        }
        if (startsWith(text.substr(i), u"番地")) {
            i += 2;
            return WrittenNumbers::Number::Banchi;
        }
        if (startsWith(text.substr(i), u"番")) {
            i += 1;
            return WrittenNumbers::Number::Banchi;
        }
        if (startsWith(text.substr(i), u"号")) {
            i += 1;
            return WrittenNumbers::Number::Go;
        }
        return WrittenNumbers::Number::None;
    };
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
    if (!pair(item.low)) return false;
    item.high = item.low;
    item.unit = unit();
    if (item.unit == WrittenNumbers::Number::Chome && i < text.size() && isDigit(text[i])) {
        item.chome = item.low.first;
        if (!pair(item.low)) return false;
        item.high = item.low;
        item.unit = unit();
    }
    if (startsWith(text.substr(i), w.tilde) || startsWith(text.substr(i), u"〜")) {
        ++i;
        if (!pair(item.high)) return false;
        const auto u = unit();
        if (u != WrittenNumbers::Number::None) item.unit = u;
    }
    if (startsWith(text.substr(i), u"以上")) {
        i += 2;
        item.high = { LONG_MAX, 0 };
    }
    item.numeric = true;
    return i == text.size();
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
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(w.comma, start);
        if (end == U16View::npos) end = text.size();
        const U16View piece = text.substr(start, end - start);
        if (!piece.empty()) {
            NoteItem item;
            if (!parseNumericItem(piece, item)) {
                item = NoteItem {};
                item.name = U16(piece);
            }
            note.items.push_back(std::move(item));
        }
        start = end + 1;
    }
    // 「１、３、５～７丁目」: a number without its unit takes the next one's.
    auto unit = WrittenNumbers::Number::Banchi;
    for (auto it = note.items.rbegin(); it != note.items.rend(); ++it) {
        if (!it->numeric) continue;
        if (it->unit == WrittenNumbers::Number::None)
            it->unit = unit;
        else
            unit = it->unit;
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

// The length of written text that `name` (without 大字 and 字) covers at its
// start, skipping any 大字 and 字 written; 0 when it does not start so.
std::size_t coveredBy(U16View name, U16View text)
{
    if (name.empty()) return 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        for (;;) {
            if (j + 1 < text.size() && text[j] == u'大' && text[j + 1] == u'字' && name[i] != u'大')
                j += 2;
            else if (j < text.size() && text[j] == u'字')
                ++j;
            else
                break;
        }
        if (j >= text.size() || text[j] != name[i]) return 0;
        ++j;
    }
    return j;
}

} // namespace

struct AddressIndex::Data {
    fs::path folder;
    std::vector<U16> prefectures;
    std::vector<City> cities;
    std::vector<Row> rows;
    std::unordered_map<U16, std::vector<CityName>> cityNames;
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

void addRows(AddressIndex::Data& d, std::uint32_t cityIndex, const std::vector<TTownRec>& towns)
{
    const Words& w = words();
    City& city = d.cities[cityIndex];
    city.firstRow = static_cast<std::uint32_t>(d.rows.size());
    std::string prevKana;
    // The row before ended its note with 、 or filled its field: the list went on on the next line.
    bool prevOpen = false;
    for (const TTownRec& town : towns) {
        const U16 folded = normalise(town.Name.view());
        const auto open = folded.find(w.open);
        U16View note = open == U16::npos ? U16View {} : U16View(folded).substr(open + 1);
        // The importer closes a note that the list continues on the next line.
        if (!note.empty() && note.back() == w.close[0]) note.remove_suffix(1);
        const bool rowIsPiece = open == U16::npos && !folded.empty() && folded.back() == w.close[0];
        const U16 base = withoutAza(U16View(folded).substr(0, open == U16::npos ? folded.size() : open));
        const std::size_t begin = city.firstRow;
        Row* prev = d.rows.size() > begin ? &d.rows.back() : nullptr;
        if (prev && prev->zip == town.Zip
            && (rowIsPiece || (prevOpen && town.Kana.view() == prevKana && prev->base == base))) {
            // A note the list wrote over several lines is read as one.
            U16 joined;
            for (const auto& item : prev->note.items)
                joined += (item.numeric ? U16() : item.name) + w.comma;
            const U16 piece = rowIsPiece ? U16(U16View(folded).substr(0, folded.size() - 1)) : U16(note);
            if (prev->note.kind == Note::Items
                && std::all_of(
                    prev->note.items.begin(), prev->note.items.end(), [](const NoteItem& i) { return !i.numeric; })) {
                prev->note = parseNote(joined + piece);
            } else {
                // A list of numbers goes on: parse the piece and add its items.
                Note more = parseNote(piece);
                for (auto& item : more.items)
                    prev->note.items.push_back(std::move(item));
            }
            prevOpen = !piece.empty() && piece.back() == w.comma[0];
            continue;
        }
        Row row;
        row.zip = town.Zip;
        row.townNo = town.No;
        row.city = cityIndex;
        row.name = town.Name.str();
        if (isFallback(folded, normalise(city.name))) {
            row.note.kind = Note::Fallback;
            row.numberNext = folded.size() > w.numberNext.size() && folded.ends_with(w.numberNext);
        } else {
            row.base = base;
            row.note = parseNote(note);
        }
        prevOpen = (!note.empty() && note.back() == w.comma[0]) || town.Name.view().size() >= 56;
        prevKana = town.Kana.str();
        d.rows.push_back(std::move(row));
    }
    city.rowCount = static_cast<std::uint32_t>(d.rows.size()) - city.firstRow;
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
    if (county != U16::npos && county > 0) add(U16View(name).substr(county + 1), CityForm::WithoutCounty);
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
    return d->folder;
}

AddressIndex::AddressIndex(const fs::path& folder)
    : d(std::make_unique<Data>())
{
    d->folder = folder;
    // Checked as every reader checks the set: a killed import repaired first.
    const auto prefectures = ReadPrefecturesIn(folder);
    d->rows.reserve(130000);
    for (std::uint32_t p = 0; p < prefectures.size(); ++p) {
        d->prefectures.push_back(normalise(prefectures[p].Name.view()));
        const auto cities = ReadCitiesIn(folder, prefectures[p]);
        if (cities.empty()) continue;
        const std::int32_t firstTown = cities.front().FirstTown;
        const std::int32_t townCount = cities.back().FirstTown + cities.back().TownCount - firstTown;
        const auto towns = ReadTowns(folder / kTownFile, firstTown, townCount);
        for (const TCityRec& c : cities) {
            if (c.FirstTown < firstTown || c.TownCount < 0 || c.FirstTown - firstTown + c.TownCount > townCount)
                throw StoreError("city.dat の市区町村が town.dat と合いません。データを取り込み直してください。");
            City city;
            city.prefName = prefectures[p].Name.str();
            city.name = c.Name.str();
            city.pref = p;
            d->cities.push_back(std::move(city));
            const auto index = static_cast<std::uint32_t>(d->cities.size() - 1);
            const auto from = towns.begin() + (c.FirstTown - firstTown);
            addRows(*d, index, std::vector<TTownRec>(from, from + c.TownCount));
            addCityNames(*d, index);
        }
    }
    d->rows.shrink_to_fit();
}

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
    // －, ー, ‐ and − in code page 932.
    for (const char* dash : { "\x81\x7C", "\x81\x5B", "\x81\x5D", "\x81\x7C" })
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
        if (n == 3) hyphenAt(s, i);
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

bool better(const Candidate& a, const Candidate& b)
{
    if (a.townFound != b.townFound) return a.townFound;
    if (a.covered != b.covered) return a.covered > b.covered;
    return a.fit > b.fit;
}

bool same(const Candidate& a, const Candidate& b)
{
    return a.townFound == b.townFound && a.covered == b.covered && a.fit == b.fit;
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
        if (item.unit == WrittenNumbers::Number::Chome && item.chome < 0) {
            const auto chome = numbers.chome();
            if (!chome) {
                decided = false;
                continue;
            }
            if (*chome >= item.low.first && *chome <= item.high.first) return Fits;
        } else if (item.unit == WrittenNumbers::Number::Banchi || item.unit == WrittenNumbers::Number::Go) {
            if (item.chome >= 0) {
                const auto chome = numbers.chome();
                if (!chome) {
                    decided = false;
                    continue;
                }
                if (*chome != item.chome) continue;
            }
            auto banchi = numbers.banchi();
            if (item.chome >= 0 && !numbers.chomeWritten() && numbers.numbers.size() >= 2)
                banchi = std::pair { numbers.numbers[1].value, 0L };
            if (!banchi) {
                decided = false;
                continue;
            }
            // A sub-number counts only where the note names one (４００－２番地).
            const bool subs = item.low.second != 0 || item.high.second != 0;
            const std::pair<long, long> value { banchi->first, subs ? banchi->second : 0 };
            const std::pair<long, long> high { item.high.first, subs ? item.high.second : 0 };
            if (value >= item.low && value <= high) return Fits;
        } else {
            decided = false;
        }
    }
    if (named >= 0) return Fits + named;
    return decided ? Excluded : Open;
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

AddressAnswer AddressIndex::match(std::string_view written, bool codesOnly) const
{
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

    // The prefecture, when written.
    std::optional<std::uint32_t> pref;
    std::size_t afterPref = 0;
    for (std::uint32_t p = 0; p < d->prefectures.size(); ++p)
        if (startsWith(text, d->prefectures[p])) {
            pref = p;
            afterPref = d->prefectures[p].size();
        }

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

    const U16View afterPrefText = U16View(text).substr(afterPref);
    const std::size_t longest = std::min(d->longestCityName, afterPrefText.size());
    for (std::size_t n = longest; n >= 1; --n) {
        const auto found = d->cityNames.find(U16(afterPrefText.substr(0, n)));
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
            U16View townName;
            std::size_t townCovered = 0;
            const std::uint32_t end = city.firstRow + city.rowCount;
            auto findTown = [&](std::size_t at) {
                for (std::uint32_t r = city.firstRow; r < end; ++r) {
                    const Row& row = d->rows[r];
                    const bool building = row.note.kind == Note::Floor || row.note.kind == Note::FloorUnknown;
                    const U16View name = U16View(row.base).substr(0, building ? row.townPart : row.base.size());
                    if (name.size() <= townName.size()) continue;
                    const std::size_t covered = coveredBy(name, rest.substr(at));
                    if (covered > 0) {
                        townName = name;
                        townCovered = at + covered;
                    }
                }
            };
            if (streets) findTown(townFrom);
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
            const WrittenNumbers numbers = readNumbers(rest.substr(townCovered));

            // A building of the town named anywhere after it: its floor's row,
            // or its （地階・階層不明） row.
            std::vector<std::pair<std::uint32_t, int>> fits;
            bool buildingNamed = false;
            const std::size_t searchFrom = streets ? townFrom : 0;
            for (std::uint32_t r = city.firstRow; r < end; ++r) {
                const Row& row = d->rows[r];
                if (row.note.kind != Note::Floor && row.note.kind != Note::FloorUnknown) continue;
                if (row.townPart != townName.size() || row.base.size() == row.townPart) continue;
                if (!startsWith(row.base, townName)) continue;
                const U16View building = U16View(row.base).substr(row.townPart);
                const auto at = rest.find(building, searchFrom);
                if (at == U16View::npos) continue;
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
                for (std::uint32_t r = city.firstRow; r < end; ++r) {
                    const Row& row = d->rows[r];
                    if (row.base != townName || row.note.kind == Note::Fallback) continue;
                    if (row.note.kind == Note::Floor || row.note.kind == Note::FloorUnknown) continue;
                    const int fit = noteFit(row.note, numbers, rest);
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
                c.covered = n + townName.size();
                c.fit = fit;
                c.streets = streets;
                offer(c, cityEnd + townCovered);
            }
        }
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
        m.rest = restOf(bestEnd[i]);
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
