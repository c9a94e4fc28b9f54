#include "addresses/AddressMatch.h"

#include "addresses/AddressNotes.h"
#include "addresses/AddressText.h"

#include "U_EOrpex.h"
#include "files/DataSet.h"
#include "files/WholeNames.h"
#include "set/OpenSet.h"
#include "text/Cp932.h"
#include "text/TextFold.h"
#include "text/WrittenText.h"

#include <algorithm>
#include <array>
#include <climits>
#include <tuple>
#include <unordered_map>

namespace fs = std::filesystem;
using namespace addressdetail;

namespace {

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

namespace {

// The best readings found so far: those that tie, each with where the text it
// covers ends.
class Readings {
public:
    void offer(const Candidate& c, std::size_t end)
    {
        if (!best.empty() && better(best.front(), c)) return;
        if (!best.empty() && !same(best.front(), c)) {
            best.clear();
            ends.clear();
        }
        best.push_back(c);
        ends.push_back(end);
    }
    bool empty() const { return best.empty(); }

    std::vector<Candidate> best;
    std::vector<std::size_t> ends; // units of the text, per reading
};

// The prefecture written at `start`, and where the text after it starts;
// without its 県, 府 or 都 only before a city of it.
std::pair<std::optional<std::uint32_t>, std::size_t> prefectureAt(
    const AddressIndex::Data& d, U16View text, std::size_t start)
{
    std::optional<std::uint32_t> pref;
    std::size_t after = start;
    for (std::uint32_t p = 0; p < d.prefectures.size(); ++p)
        if (startsWith(text.substr(start), d.prefectures[p])) {
            pref = p;
            after = start + d.prefectures[p].size();
        }
    if (pref) return { pref, after };
    for (std::uint32_t p = 0; p < d.prefectures.size() && !pref; ++p) {
        const U16& shortName = d.shortPrefectures[p];
        if (!startsWith(text.substr(start), shortName)) continue;
        const U16View rest = text.substr(start + shortName.size());
        for (std::size_t n = std::min(d.longestCityName, rest.size()); n >= 1 && !pref; --n) {
            const auto found = d.cityNames.find(rest.substr(0, n));
            if (found == d.cityNames.end()) continue;
            for (const CityName& cn : found->second)
                if (d.cities[cn.city].pref == p) {
                    pref = p;
                    after = start + shortName.size();
                }
        }
    }
    return { pref, after };
}

// Kyoto: where the town stands in the text after the city, past the streets,
// the turn (上る, 西入) and what may follow it (二丁目, 二筋目, 西側, 角); 0
// when no street is written.
std::size_t afterStreets(U16View rest)
{
    std::size_t townFrom = 0;
    for (const U16& turn : words().streetTurns) {
        const auto at = rest.rfind(turn);
        if (at != U16View::npos) townFrom = std::max(townFrom, at + turn.size());
    }
    if (townFrom == 0) return 0;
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
    return townFrom;
}

// A town of the city named in the text.
struct TownFound {
    U16View name; // empty: none
    std::size_t start = 0, end = 0; // units of the text after the city
    int shortcuts = 0; // see Coverage
};

// The city's rows whose town name starts with `letter`, in list order.
std::pair<const AddressIndex::Data::FirstLetter*, const AddressIndex::Data::FirstLetter*> rowsStartingWith(
    const AddressIndex::Data& d, const City& city, char16_t letter)
{
    const auto* first = d.byFirstLetter.data() + city.firstRow;
    return std::equal_range(first, first + city.rowCount, AddressIndex::Data::FirstLetter { letter, 0 },
        [](const auto& a, const auto& b) { return a.letter < b.letter; });
}

// Row r's town at `at` of the text after the city: more text covered wins,
// then fewer shortcuts, then the longer name. `found` is kept when it is
// better.
void tryTown(
    const AddressIndex::Data& d, const City& city, U16View rest, std::size_t at, std::uint32_t r, TownFound& found)
{
    const U16View name = townNameOf(d.rows[r]);
    if (name.empty()) return;
    const Coverage covered = coveredBy(name, rest.substr(at));
    if (covered.length == 0) return;
    if (covered.shortcuts > 0 && name.back() != u'町') {
        // 石山4-14 is 石山 4番14号 where 石山 is a town too, not 石山4条.
        const U16View head = name.substr(0, name.find_first_of(u"0123456789"));
        const std::uint32_t end = city.firstRow + city.rowCount;
        bool headIsTown = false;
        for (std::uint32_t o = city.firstRow; o < end && !headIsTown; ++o)
            headIsTown = d.rows[o].base == head;
        if (headIsTown) return;
    }
    const auto key = std::tuple(at + covered.length, -covered.shortcuts, name.size());
    if (!found.name.empty() && key <= std::tuple(found.end, -found.shortcuts, found.name.size())) return;
    found = { name, at, at + covered.length, covered.shortcuts };
}

// The town whose name starts at `at`: the rows whose name starts with the
// letter there, in list order; every row where 大字 or 字 may be left out
// before it.
void townAt(const AddressIndex::Data& d, const City& city, U16View rest, std::size_t at, TownFound& found)
{
    if (at >= rest.size()) return;
    if (rest[at] == u'大' || rest[at] == u'字') {
        for (std::uint32_t r = city.firstRow; r < city.firstRow + city.rowCount; ++r)
            tryTown(d, city, rest, at, r, found);
        return;
    }
    const auto [from, to] = rowsStartingWith(d, city, rest[at]);
    for (auto it = from; it != to; ++it)
        tryTown(d, city, rest, at, it->row, found);
}

// The town of the city named in the text after it: after the streets where
// some are written (or further on, after a stretch of streets: …より…まで),
// else at its start.
TownFound townIn(const AddressIndex::Data& d, const City& city, U16View rest, std::size_t townFrom)
{
    TownFound found;
    if (townFrom > 0) {
        townAt(d, city, rest, townFrom, found);
        for (std::size_t at = townFrom + 1; found.name.empty() && at < rest.size(); ++at)
            townAt(d, city, rest, at, found);
    }
    if (found.name.empty()) townAt(d, city, rest, 0, found);
    return found;
}

// The rows of the town found whose notes leave the text its place, each with
// how well it fits: a building named anywhere after the town gives its
// floor's row or its （地階・階層不明） row; else the notes are weighed
// against the numbers after the town.
std::vector<std::pair<std::uint32_t, int>> rowsOfTown(
    const AddressIndex::Data& d, const City& city, U16View rest, const TownFound& town, std::size_t townFrom)
{
    // Every row below is of the town found, whose name starts its own.
    const auto [sameFrom, sameTo] = rowsStartingWith(d, city, town.name[0]);
    // After the town, a dash may stand where 条 was left out (月寒東2-1-1).
    std::size_t numbersFrom = town.end;
    if (town.shortcuts > 0 && numbersFrom < rest.size() && rest[numbersFrom] == words().dash[0]) ++numbersFrom;
    const WrittenNumbers numbers = readNumbers(rest.substr(numbersFrom));
    // The names of a town's notes are looked for around its own name.
    U16 aroundTown(rest.substr(0, town.start));
    for (const char16_t* aza : { u"大字", u"字" })
        if (startsWith(rest.substr(town.start), aza)) {
            aroundTown += aza;
            break;
        }
    aroundTown += u'|';
    aroundTown += rest.substr(town.end);

    std::vector<std::pair<std::uint32_t, int>> fits;
    bool buildingNamed = false;
    std::size_t buildingLength = 0; // the longest building named: 新丸の内ビルディング, not 丸の内ビルディング
    for (auto it = sameFrom; it != sameTo; ++it) {
        const std::uint32_t r = it->row;
        const Row& row = d.rows[r];
        if (row.note.kind != Note::Floor && row.note.kind != Note::FloorUnknown) continue;
        if (row.townPart != town.name.size() || row.base.size() == row.townPart) continue;
        if (!startsWith(row.base, town.name)) continue;
        const U16View building = U16View(row.base).substr(row.townPart);
        const auto at = rest.find(building, townFrom);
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
    if (buildingNamed) return fits;

    // A row without a note beside rows with notes holds what they leave.
    bool notedRows = false;
    for (auto it = sameFrom; it != sameTo; ++it) {
        const std::uint32_t r = it->row;
        const Row& row = d.rows[r];
        if (row.base == town.name
            && (row.note.kind == Note::Items || row.note.kind == Note::ChomeOnly || row.note.kind == Note::BanchiOnly))
            notedRows = true;
    }
    for (auto it = sameFrom; it != sameTo; ++it) {
        const std::uint32_t r = it->row;
        const Row& row = d.rows[r];
        if (row.base != town.name || row.note.kind == Note::Fallback) continue;
        if (row.note.kind == Note::Floor || row.note.kind == Note::FloorUnknown) continue;
        int fit = noteFit(row.note, numbers, aroundTown);
        if (row.note.kind == Note::None && notedRows) fit = Open;
        if (fit != Excluded) fits.emplace_back(r, fit);
    }
    return fits;
}

// A city without a town named, or whose town's rows all leave out the
// numbers written: its 「以下に掲載がない場合」 row, or its 「…の次に番地が
// くる場合」 row for a number right after it.
void offerFallbacks(const AddressIndex::Data& d, const City& city, U16View rest, Candidate base, bool outsideNotes,
    std::size_t cityEnd, Readings& readings)
{
    const std::uint32_t end = city.firstRow + city.rowCount;
    const bool numberFirst = !rest.empty() && isDigit(rest.front());
    bool preferred = false;
    for (std::uint32_t r = city.firstRow; r < end; ++r)
        if (d.rows[r].note.kind == Note::Fallback && d.rows[r].numberNext == numberFirst) preferred = true;
    for (std::uint32_t r = city.firstRow; r < end; ++r)
        if (d.rows[r].note.kind == Note::Fallback && (!preferred || d.rows[r].numberNext == numberFirst)) {
            base.row = r;
            base.outsideNotes = outsideNotes;
            readings.offer(base, cityEnd);
        }
}

// The readings of the text with `cityName` (n units long) at `cityStart`.
void readCity(const AddressIndex::Data& d, U16View text, std::optional<std::uint32_t> pref, std::size_t cityStart,
    std::size_t n, const CityName& cityName, Readings& readings)
{
    const City& city = d.cities[cityName.city];
    if (pref && city.pref != *pref) return;
    const std::size_t cityEnd = cityStart + n;
    const U16View rest = text.substr(cityEnd);
    Candidate base { 0, false, n, Open, cityName.form, pref.has_value(), false };
    const std::size_t townFrom = afterStreets(rest);
    const TownFound town = townIn(d, city, rest, townFrom);
    if (town.name.empty()) {
        offerFallbacks(d, city, rest, base, false, cityEnd, readings);
        return;
    }
    const auto fits = rowsOfTown(d, city, rest, town, townFrom);
    if (fits.empty()) {
        offerFallbacks(d, city, rest, base, true, cityEnd, readings);
        return;
    }
    int top = Excluded;
    for (const auto& f : fits)
        top = std::max(top, f.second);
    for (const auto& [r, fit] : fits) {
        if (fit != top) continue;
        Candidate c = base;
        c.row = r;
        c.townFound = true;
        c.covered = n + town.end - town.start;
        c.fit = fit;
        c.streets = townFrom > 0;
        readings.offer(c, cityEnd + town.end);
    }
}

// Where the written text that the list covers ends, in bytes of the
// original: the shortest start whose folding is `units` long; what follows,
// without the spaces around it.
std::string restOf(std::string_view addressText, std::size_t units)
{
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
}

// How a reading was made, as the book check shows it: 都道府県を補って・町域・注記に合う.
std::string howRead(const Candidate& c, const Row& row, std::optional<std::int32_t> writtenCode)
{
    std::vector<std::string> how;
    if (!c.prefWritten) how.push_back("都道府県を補って");
    if (c.form == CityForm::WithoutCounty) how.push_back("郡を補って");
    if (c.form == CityForm::WithoutWard) how.push_back("区を補って");
    if (c.form == CityForm::WardOnly) how.push_back("市を補って");
    if (!c.townFound) {
        how.push_back(c.outsideNotes ? "町域の注記の外（以下に掲載がない場合）" : "町域なし（以下に掲載がない場合）");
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
    if (writtenCode) how.push_back(*writtenCode == row.zip ? "郵便番号一致" : "郵便番号が違う");
    std::string text;
    for (std::size_t k = 0; k < how.size(); ++k)
        text += (k ? "・" : "") + how[k];
    return text;
}

} // namespace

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
    AddressAnswer answer;
    std::size_t from = 0;
    if (auto code = ReadCodePrefix(written)) {
        answer.writtenCode = code->code;
        from = code->length;
    }
    const std::string_view addressText = written.substr(from);
    const U16 text = normalise(addressText);
    if (text.empty()) return answer;

    // Each place the address may start, until one reads: the prefecture, then
    // every city name that follows, longest first.
    Readings readings;
    for (const std::size_t start : startsOf(text, d->prefectures)) {
        const auto [pref, cityStart] = prefectureAt(*d, text, start);
        const U16View afterPref = U16View(text).substr(cityStart);
        for (std::size_t n = std::min(d->longestCityName, afterPref.size()); n >= 1; --n) {
            const auto found = d->cityNames.find(afterPref.substr(0, n));
            if (found == d->cityNames.end()) continue;
            for (const CityName& cn : found->second)
                readCity(*d, text, pref, cityStart, n, cn, readings);
        }
        if (!readings.empty()) break;
    }

    std::string lastRest;
    for (std::size_t i = 0; i < readings.best.size(); ++i) {
        const Candidate& c = readings.best[i];
        const Row& row = d->rows[c.row];
        const City& city = d->cities[row.city];
        AddressMatch m;
        m.zip = row.zip;
        m.townNo = row.townNo;
        m.address = CleanAddressText(city.prefName + city.name + row.name);
        if (std::any_of(answer.rows.begin(), answer.rows.end(),
                [&](const AddressMatch& o) { return o.zip == m.zip && o.address == m.address; }))
            continue;
        if (!codesOnly) {
            m.how = howRead(c, row, answer.writtenCode);
            // Readings that end at one place share what follows: found once.
            if (i == 0 || readings.ends[i] != readings.ends[i - 1] || answer.rows.empty())
                lastRest = restOf(addressText, readings.ends[i]);
            m.rest = lastRest;
        }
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
