// The free-text search: one walk over the prefectures' cities and towns, the
// exact test, and for the loose search the folded names, then the folded
// readings. Each name and reading is folded at most once, as its record is
// read, and only when a quick test of its bytes says it may hold the text and
// the tests before have not already found it.
#include "U_EOrpex.h"

#include "files/DataSet.h"
#include "files/FullReadings.h"
#include "files/StoreFiles.h"
#include "files/WholeNames.h"
#include "set/OpenSet.h"
#include "text/Cp932.h"
#include "text/TextFold.h"
#include "text/WrittenText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>

namespace fs = std::filesystem;
using namespace storedetail;

namespace {

// The exact test, byte-wise. The names are short: finding the
// first byte and comparing the rest costs less here than a general search.
bool containsBytes(std::string_view haystack, std::string_view needle)
{
    if (needle.empty() || haystack.size() < needle.size()) return false;
    const char* p = haystack.data();
    const char* const last = p + (haystack.size() - needle.size());
    while (p <= last) {
        p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<std::size_t>(last - p) + 1));
        if (!p) return false;
        if (std::memcmp(p + 1, needle.data() + 1, needle.size() - 1) == 0) return true;
        ++p;
    }
    return false;
}

// The folded text for the names test, with a quick test on raw characters
// that every name holding it passes: for each of (up to seven of) its
// letters, a character that folds to that letter must be there.
class FoldedNeedle {
public:
    FoldedNeedle(std::string_view text, FoldFor kind)
        : kind(kind)
        , folded(FoldSearchText(text, kind))
    {
        leadRow = leadRows().first;
        pairMasks = leadRows().second;
        if (folded.find(u'\uFFFD') != std::u16string::npos) {
            // Bytes that are no character: only folding tells.
            return;
        }
        std::u16string distinct = folded;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        std::vector<std::vector<std::string>> letters;
        for (const char16_t u : distinct)
            letters.push_back(FoldSources(u, kind));
        // The letters with the fewest characters folding to them tell the most.
        std::sort(letters.begin(), letters.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
        if (letters.size() > 7) letters.resize(7);
        for (std::size_t k = 0; k < letters.size(); ++k) {
            const auto bit = static_cast<std::uint8_t>(1u << k);
            all |= bit;
            for (const std::string& c : letters[k]) {
                const auto first = static_cast<unsigned char>(c[0]);
                if (c.size() == 1)
                    byteMasks[first] |= bit;
                else if (leadRow[first] != kNoRow)
                    pairMasks[leadRow[first] * 256u + static_cast<unsigned char>(c[1])] |= bit;
                lastByteMasks[static_cast<unsigned char>(c.back())] |= bit;
            }
            chooseFastLetter(letters[k], bit);
        }
    }

    bool empty() const { return folded.empty(); }
    const std::u16string& text() const { return folded; }

    // Per lead byte its row, and the rows of pairs that are characters, made once.
    static const std::pair<std::array<std::uint8_t, 256>, std::vector<std::uint8_t>>& leadRows()
    {
        static const auto rows = [] {
            std::pair<std::array<std::uint8_t, 256>, std::vector<std::uint8_t>> r;
            r.first.fill(kNoRow);
            for (int lead = 0; lead < 256; ++lead) {
                if (!IsCp932LeadByte(static_cast<unsigned char>(lead))) continue;
                const auto row = static_cast<std::uint8_t>(r.second.size() / 256);
                r.first[lead] = row;
                r.second.resize(r.second.size() + 256);
                for (int trail = 0; trail < 256; ++trail) {
                    const char pair[2] = { static_cast<char>(lead), static_cast<char>(trail) };
                    if (DecodeCp932Char({ pair, 2 }).size == 2) r.second[row * 256u + trail] = kCharacter;
                }
            }
            return r;
        }();
        return rows;
    }

    // The bit of the letter that mayHoldFastLetter tests; 0 for none.
    std::uint8_t fastLetter() const { return fastBit; }

    // False when the town name lacks every byte that ends a character of the
    // fast letter: sixteen bytes at a time, cheaper than lettersMaybeIn. It
    // reads the name's whole field, so bytes past the name can only let a
    // town through, never turn one away.
    bool mayHoldFastLetter(const ShortText<60>& name) const
    {
        if (!fastBit) return true;
        const std::size_t n = name.view().size();
        Lanes seen {};
        const auto test = [&](std::size_t at) {
            Bytes v;
            std::memcpy(&v, name.text + at, sizeof v);
            for (const Bytes& b : fastBytes)
                seen |= v == b;
        };
        static_assert(sizeof name.text == 60);
        for (std::size_t at = 0; at < std::min<std::size_t>(n, 48); at += 16)
            test(at);
        if (n > 48) test(60 - 16);
        std::uint64_t halves[2];
        std::memcpy(halves, &seen, sizeof halves);
        return (halves[0] | halves[1]) != 0;
    }

    // The letters of lettersIn(raw) and maybe more (the byte that ends one of
    // their characters may be the trail byte of another): a loop with no
    // step from character to character, which turns most texts away cheaper.
    std::uint8_t lettersMaybeIn(std::string_view raw) const
    {
        std::uint8_t seen = 0;
        for (const char c : raw)
            seen |= lastByteMasks[static_cast<unsigned char>(c)];
        return seen;
    }

    // The letters of the quick test that `raw` has characters for, read
    // character by character as folding reads them.
    std::uint8_t lettersIn(std::string_view raw) const
    {
        // One pass of table lookups: the texts are short, a call per character would cost more.
        const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
        const std::size_t n = raw.size();
        std::uint8_t seen = 0;
        for (std::size_t i = 0; i < n;) {
            const std::uint8_t row = leadRow[s[i]];
            if (row != kNoRow && i + 1 < n) {
                const std::uint8_t pair = pairMasks[row * 256u + s[i + 1]];
                if (pair & kCharacter) {
                    seen |= pair;
                    i += 2;
                    continue;
                }
            }
            seen |= byteMasks[s[i]];
            ++i;
        }
        return static_cast<std::uint8_t>(seen & ~kCharacter);
    }
    // False only when a text with these letters cannot fold to anything holding the needle.
    bool mayHold(std::uint8_t letters) const { return (letters & all) == all; }

    bool foundIn(const char16_t* haystack, std::size_t size) const
    {
        return std::u16string_view(haystack, size).find(folded) != std::u16string_view::npos;
    }

    const FoldFor kind;

private:
    std::u16string folded;
    std::uint8_t all = 0; // no letters (a needle with bytes that are no character): every text may hold it
    // Per byte: the letters it is a whole character of; per lead byte: its
    // row of pairs, which give the letters and whether the pair is a
    // character. The rows (60 lead bytes) stay in the first-level cache.
    static constexpr std::uint8_t kCharacter = 0x80;
    static constexpr std::uint8_t kNoRow = 0xFF;
    std::array<std::uint8_t, 256> byteMasks {};
    std::array<std::uint8_t, 256> leadRow {};
    // Per byte: the letters that have a character ending in it.
    std::array<std::uint8_t, 256> lastByteMasks {};

    // Of the letters whose characters end in at most four bytes, the one with
    // the fewest such bytes, tested sixteen bytes at a time (GCC's vector
    // types: SSE2 on x86-64, NEON on ARM).
    using Bytes = unsigned char __attribute__((vector_size(16)));
    using Lanes = signed char __attribute__((vector_size(16)));
    void chooseFastLetter(const std::vector<std::string>& characters, std::uint8_t bit)
    {
        std::vector<unsigned char> ends;
        for (const std::string& c : characters)
            ends.push_back(static_cast<unsigned char>(c.back()));
        std::sort(ends.begin(), ends.end());
        ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
        if (ends.empty() || ends.size() > fastBytes.size() || (fastBit && ends.size() >= fastCount)) return;
        fastBit = bit;
        fastCount = ends.size();
        // Every test compares with one of the bytes: the last repeats to fill them.
        for (std::size_t k = 0; k < fastBytes.size(); ++k)
            for (std::size_t lane = 0; lane < sizeof(Bytes); ++lane)
                fastBytes[k][lane] = ends[std::min(k, ends.size() - 1)];
    }
    std::array<Bytes, 4> fastBytes {};
    std::size_t fastCount = 0;
    std::uint8_t fastBit = 0;
    std::vector<std::uint8_t> pairMasks;
};

// The names test: the folded city name followed by the folded town name
// holds the folded text. Folded only when the quick test lets a town
// through, and then once.
class FoldedPair {
public:
    explicit FoldedPair(const FoldedNeedle& needle)
        : needle(needle)
    {
    }

    void startCity(std::string_view city)
    {
        cityRaw = city;
        cityFolded = false;
        cityLetters = needle.lettersIn(city);
    }

    bool found(const ShortText<60>& townField)
    {
        if (!(cityLetters & needle.fastLetter()) && !needle.mayHoldFastLetter(townField)) return false;
        return foundIn(townField.view());
    }

    // A whole name that no record holds: the same tests but the one on the field.
    bool found(std::string_view town)
    {
        if (town.size() <= 60) {
            ShortText<60> field;
            field.assign(town);
            return found(field);
        }
        return foundIn(town);
    }

private:
    bool foundIn(std::string_view town)
    {
        if (!needle.mayHold(cityLetters | needle.lettersMaybeIn(town))) return false;
        if (!needle.mayHold(cityLetters | needle.lettersIn(town))) return false;
        if (!cityFolded) {
            cityUnits = FoldTextInto(cityRaw, needle.kind, units);
            cityFolded = true;
        }
        if (town.size() <= 60)
            return needle.foundIn(units, cityUnits + FoldTextInto(town, needle.kind, units + cityUnits));
        std::u16string joined(units, cityUnits);
        joined += FoldText(town, needle.kind);
        return needle.foundIn(joined.data(), joined.size());
    }

    const FoldedNeedle& needle;
    std::string_view cityRaw;
    bool cityFolded = false;
    std::uint8_t cityLetters = 0;
    std::size_t cityUnits = 0;
    // Folding never lengthens a text: a city field and a town field, at most 20 + 60 bytes.
    char16_t units[20 + 60];
};

// The readings test. A reading matches from its start: the folded text
// starts the city's reading (and may run on into the town's), the reading
// after the city's county (東彼杵郡東彼杵町 is also read from ﾋｶﾞｼｿﾉｷﾞﾁｮｳ), or
// the town's reading. Notes in brackets and the placeholder's reading are
// no readings of a place. Latin letters are read as romaji, with long vowels
// collapsed on both sides.
class ReadingTest {
public:
    explicit ReadingTest(std::string_view text)
    {
        std::u16string folded = FoldSearchText(text, FoldFor::Readings);
        if (std::any_of(folded.begin(), folded.end(), [](char16_t u) { return u >= u'a' && u <= u'z'; })) {
            // Romaji tells small kana from large: the readings keep theirs.
            kind = FoldFor::RomajiReadings;
            const auto kana = RomajiToKana(FoldSearchText(text, kind));
            folded = kana ? *kana : std::u16string();
            romaji = true;
        }
        if (romaji) folded.resize(CollapseLongVowels(folded.data(), folded.size()));
        needle = std::move(folded);
        if (needle.empty()) return;
        // Per byte: whether a town reading that starts with it may start with the text.
        const std::vector<std::string> sources = FoldSources(needle[0], kind);
        for (const std::string& c : sources)
            firstByte[static_cast<unsigned char>(c[0])] = true;
        for (int c = 0; c < 256; ++c) {
            const char byte = static_cast<char>(c);
            const std::u16string u = FoldText({ &byte, 1 }, kind);
            // A space, a long-vowel mark that romaji drops, a lead byte: folding tells.
            if (u.empty() || (romaji && u == u"ー") || IsCp932LeadByte(static_cast<unsigned char>(c)))
                firstByte[c] = true;
        }
    }

    bool empty() const { return needle.empty(); }

    void startCity(std::string_view kana, std::string_view name)
    {
        cityAll = false;
        rests.clear();
        if (needle.empty()) return;
        const std::u16string city(fold(kana));
        std::vector<std::u16string_view> starts { city };
        static const std::string county = Cp932Constant("郡"), shi = Cp932Constant("市");
        if (name.find(county) != std::string_view::npos) {
            static const std::u16string gun = u"グン";
            if (const std::size_t at = city.find(gun); at != std::u16string::npos)
                starts.push_back(std::u16string_view(city).substr(at + gun.size()));
        }
        // A ward (札幌市中央区) is read from its own name too; which シ ends the
        // city's reading the reading does not say, so after each.
        if (const std::size_t at = name.find(shi); at != std::string_view::npos && at + shi.size() < name.size()) {
            for (std::size_t i = 0; i + 1 < city.size(); ++i)
                if (city[i] == u'シ') starts.push_back(std::u16string_view(city).substr(i + 1));
        }
        for (const std::u16string_view start : starts) {
            if (start.empty()) continue;
            if (start.starts_with(needle)) cityAll = true;
            if (needle.size() > start.size() && std::u16string_view(needle).starts_with(start))
                rests.push_back(needle.substr(start.size()));
        }
    }

    template <typename IsPlaceholder> bool found(std::string_view kana, IsPlaceholder&& isPlaceholder)
    {
        if (cityAll) return true;
        if (kana.empty() || needle.empty()) return false;
        if (!firstByte[static_cast<unsigned char>(kana[0])] && rests.empty()) return false;
        if (isPlaceholder()) return false;
        const std::u16string_view town = foldHead(withoutNote(kana));
        if (town.starts_with(needle)) return true;
        for (const std::u16string& rest : rests)
            if (town.starts_with(rest)) return true;
        return false;
    }

private:
    // Into the test's own buffer: a reading is at most 255 bytes.
    std::u16string_view fold(std::string_view kana)
    {
        kana = kana.substr(0, std::min(kana.size(), std::size(units)));
        std::size_t n = FoldTextInto(kana, kind, units);
        if (romaji) n = CollapseLongVowels(units, n);
        return { units, n };
    }

    // Enough of a town's reading to tell whether it starts with the text:
    // a letter takes at most two bytes (a kanji, or a letter and its mark).
    // Folding (and collapsing long vowels) reads left to right, so the head's
    // units are the whole reading's, but for the last, whose mark may have
    // been cut off: the head is enough when it folds to more units than are compared.
    std::u16string_view foldHead(std::string_view kana)
    {
        std::size_t longest = needle.size();
        for (const std::u16string& rest : rests)
            longest = std::max(longest, rest.size());
        const std::size_t head = 2 * longest + 2;
        if (kana.size() <= head) return fold(kana);
        const std::u16string_view folded = fold(kana.substr(0, head));
        // Spaces or long vowels folded away: fold it all.
        return folded.size() <= longest ? fold(kana) : folded;
    }

    static std::string_view withoutNote(std::string_view kana)
    {
        static const std::string open = Cp932Constant("（");
        std::size_t cut = kana.find('(');
        cut = std::min(cut, kana.find(open));
        return kana.substr(0, cut);
    }

    std::u16string needle;
    FoldFor kind = FoldFor::Readings;
    bool romaji = false;
    std::array<bool, 256> firstByte {};
    bool cityAll = false;
    std::vector<std::u16string> rests;
    char16_t units[255];
};

// The seven digits of a code at `out`; FormatZip7's error for a code that has more.
void writeZip7(std::int32_t zip, char* out)
{
    if (zip < 0 || zip > 9999999) FormatZip7(zip);
    // Two digits a step: a division per digit showed in the profile.
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";
    auto v = static_cast<std::uint32_t>(zip);
    for (int i = 5; i > 0; i -= 2) {
        std::memcpy(out + i, kPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    out[0] = static_cast<char>('0' + v);
}

// The hit line of a town: code, comma, prefecture, city and town.
class HitLine {
public:
    HitLine() { line[7] = ','; }

    std::string_view of(const TTownRec& t, std::string_view name)
    {
        writeZip7(t.Zip, line);
        if (name.size() > 60) {
            // A whole name longer than a record holds.
            longLine.assign(line, 8);
            longLine.append(t.PrefName.view()).append(t.CityName.view()).append(name);
            return longLine;
        }
        char* end = line + 8;
        for (const std::string_view part : { t.PrefName.view(), t.CityName.view(), name }) {
            std::memcpy(end, part.data(), part.size());
            end += part.size();
        }
        return { line, static_cast<std::size_t>(end - line) };
    }

private:
    char line[7 + 1 + 8 + 20 + 60];
    std::string longLine;
};

// The one place the search reads the data files: each city of the
// prefectures, in order, with its run of towns, from the set opened and
// checked for this search (with the full readings for the loose one).
// A town's name for the tests and its hit line: the record's own, or the
// whole name the set keeps; a piece that continues an earlier record's name
// is no town of its own and is passed over.
class TownNames {
public:
    explicit TownNames(const CheckedSet& set)
    {
        if (set.names()) table = WholeNameTable(*set.names());
    }

    // False for a piece; else `name` is the whole name and `kept` whether
    // the set keeps it apart from the record.
    bool of(const TTownRec& t, std::string_view& name, bool& kept) const
    {
        kept = false;
        name = t.Name.view();
        if (table.empty()) return true;
        const auto whole = table.at(t.No);
        if (!whole) return true;
        if (whole->first != t.No) return false;
        name = whole->name;
        kept = true;
        return true;
    }

private:
    WholeNameTable table;
};

template <typename OnCity>
void forEachCity(const CheckedSet& set, const std::vector<TPrefectureRec>& prefectures, OnCity&& onCity)
{
    CheckPrefecturesOf(set, prefectures);
    const RecordFile<TCityRec>& cityFile = set.cities();
    const RecordFile<TTownRec>& townFile = set.towns();
    std::vector<TCityRec> cities;
    // The towns in blocks of 32 KiB or a whole city's: the cities of a
    // prefecture follow one another in town.dat, so one read serves many.
    constexpr std::int64_t kBlockTowns = 32768 / sizeof(TTownRec);
    std::vector<TTownRec> block;
    std::int64_t blockFirst = 0;
    for (const TPrefectureRec& pref : prefectures) {
        if (pref.FirstCity < 1) throw cityFile.damaged("都道府県の市区町村の範囲が要約レコードを含みます");
        cityFile.readRun(pref.FirstCity, pref.CityCount, cities);
        for (const TCityRec& c : cities) {
            const std::int64_t first = c.FirstTown, n = c.TownCount;
            if (first < 0 || n < 0 || first > townFile.records() - n) {
                townFile.readRun(first, n, block); // says where the run lies outside the file
                block.clear();
            }
            if (first < blockFirst || first + n > blockFirst + static_cast<std::int64_t>(block.size())) {
                townFile.readRun(first, std::max(n, std::min(kBlockTowns, townFile.records() - first)), block);
                blockFirst = first;
            }
            onCity(pref, c,
                std::span<const TTownRec>(block).subspan(
                    static_cast<std::size_t>(first - blockFirst), static_cast<std::size_t>(n)));
        }
    }
}

// The exact test: the city name followed by the town name, cut to 80 bytes,
// holds the text byte-wise. In the loose search a match must also start on a
// character (ｰ typed is not the second byte of a kanji).
class ExactTest {
public:
    ExactTest(std::string_view text, bool onCharacters)
        : text(text)
        , onCharacters(onCharacters && !text.empty() && mayBeTrailByte(static_cast<unsigned char>(text[0])))
    {
    }

    void startCity(const TCityRec& c)
    {
        cityName = c.Name.view();
        std::memcpy(joined, cityName.data(), cityName.size());
    }

    bool found(std::string_view townName)
    {
        std::string_view h;
        if (townName.size() <= 60) {
            std::memcpy(joined + cityName.size(), townName.data(), townName.size());
            h = std::string_view(joined, cityName.size() + townName.size());
        } else {
            // A whole name longer than a record holds: tested whole.
            longJoined.assign(cityName).append(townName);
            h = longJoined;
        }
        if (!containsBytes(h, text)) return false;
        return !onCharacters || onCharacter(h);
    }

private:
    static bool mayBeTrailByte(unsigned char c) { return c >= 0x40 && c != 0x7F && c <= 0xFC; }

    // Whether the text is found where a character starts: each place it is
    // found byte-wise, with the characters stepped over up to it.
    bool onCharacter(std::string_view h) const
    {
        std::size_t start = 0;
        for (std::size_t at = h.find(text); at != std::string_view::npos; at = h.find(text, at + 1)) {
            while (start < at)
                start += IsCp932LeadByte(static_cast<unsigned char>(h[start])) ? 2 : 1;
            if (start == at) return true;
        }
        return false;
    }

    const std::string_view text;
    const bool onCharacters;
    std::string_view cityName;
    char joined[20 + 60];
    std::string longJoined;
};

// The readings kept whole beside the data files, where the records cut them.
class FullReadings {
public:
    explicit FullReadings(const OpenSet& set)
        : table(set.fullReadings())
    {
    }

    std::string_view city(const TCityRec& c) const { return whole(table.city(c.Code), c.Kana.view()); }
    std::string_view town(const TTownRec& t) const
    {
        const std::string_view cut = t.Kana.view();
        // Only a reading that fills its field can have been cut.
        return cut.size() < sizeof t.Kana.text ? cut : whole(table.town(t.No), cut);
    }

private:
    static std::string_view whole(std::string_view kept, std::string_view cut)
    {
        // A reading of another import (its record reads differently) is not used.
        return kept.size() > cut.size() && kept.starts_with(cut) ? kept : cut;
    }

    const FullReadingTable& table;
};

// The loose test: the exact one (group 1), the folded names (2) and the
// readings (3); 0 for no hit.
class LooseTest {
public:
    LooseTest(std::string_view text, const FullReadings& full)
        : exact(text, true)
        , nameNeedle(text, FoldFor::Names)
        , names(nameNeedle)
        , readings(text)
        , full(full)
    {
    }

    bool empty() const { return nameNeedle.empty(); }

    void startCity(const TCityRec& c)
    {
        exact.startCity(c);
        names.startCity(c.Name.view());
        readings.startCity(full.city(c), c.Name.view());
    }

    // `townName` is the town's whole name; `kept` when the record does not hold it.
    int group(const TTownRec& t, std::string_view townName, bool kept)
    {
        if (exact.found(townName)) return 1;
        if (kept ? names.found(townName) : names.found(t.Name)) return 2;
        if (readings.found(full.town(t), [&] { return isPlaceholder(townName); })) return 3;
        return 0;
    }

private:
    // The list's rows for the rest of a city or for addresses by lot number:
    // their readings read a note, not a place.
    static bool isPlaceholder(std::string_view name)
    {
        static const std::string none = Cp932Constant("以下に掲載がない場合");
        static const std::string lots = Cp932Constant("の次に番地がくる場合");
        return name == none || name.ends_with(lots);
    }

    ExactTest exact;
    const FoldedNeedle nameNeedle;
    FoldedPair names;
    ReadingTest readings;
    const FullReadings& full;
};

// Hit lines kept until the groups before them are out, each after two bytes
// with its length (a line is at most 96 bytes, or a few hundred with a whole
// name). Kept in blocks: a buffer that doubled would copy every line again
// and take fresh pages each time.
class HeldLines {
public:
    void add(std::string_view line)
    {
        line = line.substr(0, std::min<std::size_t>(line.size(), 0xFFFF));
        if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < 2 + line.size())
            blocks.emplace_back().reserve(std::max(kBlockBytes, 2 + line.size()));
        std::string& block = blocks.back();
        block += static_cast<char>(line.size() & 0xFF);
        block += static_cast<char>(line.size() >> 8);
        block += line;
    }
    template <typename OnHit> void handOut(OnHit&& onHit) const
    {
        for (const std::string& block : blocks) {
            for (std::size_t at = 0; at < block.size();) {
                const std::size_t size = static_cast<unsigned char>(block[at])
                    | static_cast<std::size_t>(static_cast<unsigned char>(block[at + 1])) << 8;
                onHit(std::string_view(block).substr(at + 2, size));
                at += 2 + size;
            }
        }
    }

private:
    static constexpr std::size_t kBlockBytes = 32 * 1024;
    std::deque<std::string> blocks;
};

// The text after a prefecture's name that it starts with (東京都渋谷区 in
// 東京都: 渋谷区), searched in that prefecture's towns as the text itself is
// (the names searched hold no prefecture); empty when it does not start so.
std::string_view afterPrefecture(std::string_view text, const TPrefectureRec& pref)
{
    const std::string_view name = pref.Name.view();
    return !name.empty() && text.size() > name.size() && text.starts_with(name) ? text.substr(name.size())
                                                                                : std::string_view();
}

// Where the hit lines go, as they are found: `exact(line)` for a hit of the
// exact test (the only group of the exact search), `held(group, line)` for
// one on names (2) or readings (3), and `finish()` once the walk is over.
template <typename Sink> void searchTowns(const OpenSet& set, const SearchOptions& options, Sink& sink)
{
    HitLine line;
    std::string_view name;
    bool kept = false;
    // A code typed (1000001, 100-0001, with 〒 or in full-width digits) lists its towns.
    if (const auto code = ParseWrittenCode(options.text)) {
        const TownNames names(set.checked());
        forEachCity(set.checked(), options.prefectures,
            [&](const TPrefectureRec&, const TCityRec&, std::span<const TTownRec> towns) {
                for (const TTownRec& t : towns)
                    if (t.Zip == *code && names.of(t, name, kept)) sink.exact(line.of(t, name));
            });
        sink.finish();
        return;
    }
    if (!options.loose) {
        const TownNames names(set.checked());
        ExactTest test(options.text, false);
        std::optional<ExactTest> rest;
        forEachCity(set.checked(), options.prefectures,
            [&](const TPrefectureRec& p, const TCityRec& c, std::span<const TTownRec> towns) {
                if (options.text.empty()) return;
                test.startCity(c);
                rest.reset();
                if (const std::string_view after = afterPrefecture(options.text, p); !after.empty()) {
                    rest.emplace(after, false);
                    rest->startCity(c);
                }
                for (const TTownRec& t : towns)
                    if (names.of(t, name, kept) && (test.found(name) || (rest && rest->found(name))))
                        sink.exact(line.of(t, name));
            });
        sink.finish();
        return;
    }
    const FullReadings full(set);
    const TownNames names(set.checked());
    LooseTest test(options.text, full);
    // The test of the text after a prefecture's name, made again only when that text changes.
    std::string restText;
    std::unique_ptr<LooseTest> rest;
    forEachCity(set.checked(), options.prefectures,
        [&](const TPrefectureRec& p, const TCityRec& c, std::span<const TTownRec> towns) {
            if (test.empty()) return;
            test.startCity(c);
            const std::string_view after = afterPrefecture(options.text, p);
            if (after.empty()) {
                rest.reset();
                restText.clear();
            } else {
                if (!rest || after != restText) {
                    restText.assign(after);
                    rest = std::make_unique<LooseTest>(restText, full);
                }
                rest->startCity(c);
            }
            for (const TTownRec& t : towns) {
                if (!names.of(t, name, kept)) continue;
                int group = test.group(t, name, kept);
                if (rest && !rest->empty() && group != 1) {
                    const int other = rest->group(t, name, kept);
                    if (other != 0 && (group == 0 || other < group)) group = other;
                }
                switch (group) {
                case 0:
                    break;
                case 1:
                    sink.exact(line.of(t, name));
                    break;
                default:
                    sink.held(group, line.of(t, name));
                    break;
                }
            }
        });
    sink.finish();
}

// Hands each exact hit on at once, then the hits on names, then those on readings.
class CallbackSink {
public:
    explicit CallbackSink(const std::function<void(std::string_view)>& onHit)
        : onHit(onHit)
    {
    }
    void exact(std::string_view line) { onHit(line); }
    void held(int group, std::string_view line) { (group == 2 ? names : readings).add(line); }
    void finish()
    {
        names.handOut(onHit);
        readings.handOut(onHit);
    }

private:
    const std::function<void(std::string_view)>& onHit;
    HeldLines names, readings;
};

// The lines of the later groups become strings as they are found and are
// moved in behind the exact hits at the end: each line is copied once.
class VectorSink {
public:
    void exact(std::string_view line) { hits.emplace_back(line); }
    void held(int group, std::string_view line) { (group == 2 ? names : readings).emplace_back(line); }
    void finish()
    {
        hits.reserve(hits.size() + names.size() + readings.size());
        for (std::deque<std::string>* group : { &names, &readings })
            std::move(group->begin(), group->end(), std::back_inserter(hits));
    }

    std::vector<std::string> hits;

private:
    // Not vectors: growing one would move every string again.
    std::deque<std::string> names, readings;
};

} // namespace

void SearchTowns(
    const OpenSet& set, const SearchOptions& options, const std::function<void(std::string_view hitLine)>& onHit)
{
    CallbackSink sink(onHit);
    searchTowns(set, options, sink);
}

std::vector<std::string> SearchTowns(const OpenSet& set, const SearchOptions& options)
{
    VectorSink sink;
    searchTowns(set, options, sink);
    return std::move(sink.hits);
}

void SearchTowns(
    const fs::path& folder, const SearchOptions& options, const std::function<void(std::string_view hitLine)>& onHit)
{
    SearchTowns(OpenSet(folder, SearchParts(options.loose)), options, onHit);
}

std::vector<std::string> SearchTowns(const fs::path& folder, const SearchOptions& options)
{
    return SearchTowns(OpenSet(folder, SearchParts(options.loose)), options);
}
