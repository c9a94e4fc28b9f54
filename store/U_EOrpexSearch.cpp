// The free-text search: one walk over the prefectures' cities and towns, the
// exact test, and for the loose search the folded names, then the folded
// readings. Each name and reading is folded at most once, as its record is
// read, and only when a quick test of its bytes says it may hold the text and
// the tests before have not already found it.
#include "U_EOrpex.h"

#include "DataSet.h"
#include "StoreFiles.h"
#include "TextFold.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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

// The folded text for one of the two tests, with a quick test on raw bytes
// that every name or reading holding it passes: for each of (up to eight of)
// its letters, a character that folds to that letter must be there.
class FoldedNeedle {
public:
    FoldedNeedle(std::string_view text, FoldFor kind)
        : kind(kind)
        , folded(FoldText(text, kind))
    {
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
        if (letters.size() > 8) letters.resize(8);
        pairMasks.assign(256 * 256, 0);
        for (std::size_t k = 0; k < letters.size(); ++k) {
            const auto bit = static_cast<std::uint8_t>(1u << k);
            all |= bit;
            for (const std::string& c : letters[k]) {
                const auto first = static_cast<unsigned char>(c[0]);
                if (c.size() == 1) {
                    byteMasks[first] |= bit;
                } else {
                    byteMasks[first] |= kPairStart;
                    pairMasks[first * 256u + static_cast<unsigned char>(c[1])] |= bit;
                }
            }
        }
    }

    bool empty() const { return folded.empty(); }
    const std::u16string& text() const { return folded; }

    // The letters of the quick test that `raw` has characters for.
    std::uint8_t lettersIn(std::string_view raw) const
    {
        // One pass of table lookups: the texts are short, a call per character would cost more.
        const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
        const std::size_t n = raw.size();
        std::uint16_t seen = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint16_t m = byteMasks[s[i]];
            seen |= m;
            if ((m & kPairStart) && i + 1 < n) seen |= pairMasks[s[i] * 256u + s[i + 1]];
        }
        return static_cast<std::uint8_t>(seen);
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
    // Per byte: the letters it is a whole character of, and whether it starts a two-byte one.
    static constexpr std::uint16_t kPairStart = 0x100;
    std::array<std::uint16_t, 256> byteMasks {};
    std::vector<std::uint8_t> pairMasks;
};

// One of the two texts of a city and its towns (names or readings), folded
// only when the quick test lets a town through, and then once.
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

    bool found(std::string_view town)
    {
        if (!needle.mayHold(cityLetters | needle.lettersIn(town))) return false;
        if (!cityFolded) {
            cityUnits = FoldTextInto(cityRaw, needle.kind, units);
            cityFolded = true;
        }
        return needle.foundIn(units, cityUnits + FoldTextInto(town, needle.kind, units + cityUnits));
    }

private:
    const FoldedNeedle& needle;
    std::string_view cityRaw;
    bool cityFolded = false;
    std::uint8_t cityLetters = 0;
    std::size_t cityUnits = 0;
    // Folding never lengthens a text: a city field and a town field, at most 20 + 60 bytes.
    char16_t units[20 + 60];
};

// The readings test. Readings of single bytes (nearly all of them) are
// searched in their byte form, the city's once per city; the rest are folded.
class ReadingTest {
public:
    explicit ReadingTest(const FoldedNeedle& needle)
        : bytes(needle.text())
        , folded(needle)
    {
    }

    void startCity(std::string_view city)
    {
        folded.startCity(city);
        cityBytes = bytes.usable() && bytes.fold(city, false, buffer) ? city.size() : kFolded;
        cityHolds = cityBytes != kFolded && bytes.foundIn({ buffer, cityBytes }, 0);
        if (cityBytes != kFolded) cityWindow = ReadingBytes::windowOf({ buffer, cityBytes });
    }

    // Whether readings of single bytes may hold the text (a kanji, say, is in none).
    bool inBytes() const { return bytes.usable() && bytes.possible(); }

    bool found(std::string_view town)
    {
        if (cityHolds) return true;
        if (cityBytes == kFolded) return folded.found(town);
        if (bytes.size() <= ReadingBytes::kWindowBytes) {
            const int held = bytes.foundAfter(cityWindow, cityBytes, town);
            return held < 0 ? folded.found(town) : held == 1;
        }
        if (!bytes.fold(town, true, buffer + cityBytes)) return folded.found(town);
        // The city alone does not hold the text: a match takes in some of the town.
        const std::size_t overlap = std::min(cityBytes, bytes.size() - 1);
        return bytes.foundIn({ buffer, cityBytes + town.size() }, cityBytes - overlap);
    }

private:
    static constexpr std::size_t kFolded = ~std::size_t(0);
    const ReadingBytes bytes;
    FoldedPair folded;
    std::size_t cityBytes = kFolded;
    bool cityHolds = false;
    std::uint64_t cityWindow = 0;
    char buffer[20 + 20];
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

    std::string_view of(const TTownRec& t)
    {
        writeZip7(t.Zip, line);
        char* end = line + 8;
        for (const std::string_view part : { t.PrefName.view(), t.CityName.view(), t.Name.view() }) {
            std::memcpy(end, part.data(), part.size());
            end += part.size();
        }
        return { line, static_cast<std::size_t>(end - line) };
    }

private:
    char line[7 + 1 + 8 + 20 + 60];
};

// The one place the search reads the data files: each city of the
// prefectures, in order, with its run of towns.
template <typename OnCity>
void forEachCity(const fs::path& folder, const std::vector<TPrefectureRec>& prefectures, OnCity&& onCity)
{
    const CheckedSet set(folder, CheckedSet::All);
    CheckPrefecturesOf(set, prefectures);
    const RecordFile<TCityRec>& cityFile = set.cities();
    const RecordFile<TTownRec>& townFile = set.towns();
    std::vector<TCityRec> cities;
    std::vector<TTownRec> towns;
    for (const TPrefectureRec& pref : prefectures) {
        if (pref.FirstCity < 1) throw cityFile.damaged("都道府県の市区町村の範囲が要約レコードを含みます");
        cityFile.readRun(pref.FirstCity, pref.CityCount, cities);
        for (const TCityRec& c : cities) {
            townFile.readRun(c.FirstTown, c.TownCount, towns);
            onCity(c, towns);
        }
    }
}

// The exact test: the city name followed by the town name, cut to 80 bytes,
// holds the text byte-wise.
class ExactTest {
public:
    explicit ExactTest(std::string_view text)
        : text(text)
    {
    }

    void startCity(const TCityRec& c)
    {
        cityName = c.Name.view();
        std::memcpy(joined, cityName.data(), cityName.size());
    }

    bool found(const TTownRec& t)
    {
        const std::string_view townName = t.Name.view();
        std::memcpy(joined + cityName.size(), townName.data(), townName.size());
        return containsBytes({ joined, std::min<std::size_t>(80, cityName.size() + townName.size()) }, text);
    }

private:
    const std::string_view text;
    std::string_view cityName;
    char joined[20 + 60];
};

// The loose test: the exact one, the folded names and the folded readings.
class LooseTest {
public:
    explicit LooseTest(std::string_view text)
        : exact(text)
        , nameNeedle(text, FoldFor::Names)
        , readingNeedle(text, FoldFor::Readings)
        , names(nameNeedle)
        , readings(readingNeedle)
        , readingsFirst(readings.inBytes())
    {
    }

    bool empty() const { return nameNeedle.empty(); }

    void startCity(const TCityRec& c)
    {
        exact.startCity(c);
        names.startCity(c.Name.view());
        readings.startCity(c.Kana.view());
    }

    bool found(const TTownRec& t)
    {
        // The readings first when they may hold the text (their test is the
        // cheapest, and for a reading it finds most hits), else last.
        const std::string_view townName = t.Name.view();
        const std::string_view kana = t.Kana.view();
        return readingsFirst ? readings.found(kana) || exact.found(t) || names.found(townName)
                             : exact.found(t) || names.found(townName) || readings.found(kana);
    }

private:
    ExactTest exact;
    const FoldedNeedle nameNeedle;
    const FoldedNeedle readingNeedle;
    FoldedPair names;
    ReadingTest readings;
    const bool readingsFirst;
};

template <typename Test, typename OnHit>
void search(
    const fs::path& folder, const std::vector<TPrefectureRec>& prefectures, Test& test, bool none, OnHit&& onHit)
{
    HitLine line;
    forEachCity(folder, prefectures, [&](const TCityRec& c, const std::vector<TTownRec>& towns) {
        if (none) return;
        test.startCity(c);
        for (const TTownRec& t : towns)
            if (test.found(t)) onHit(line.of(t));
    });
}

template <typename OnHit> void searchTowns(const fs::path& folder, const SearchOptions& options, OnHit&& onHit)
{
    if (options.loose) {
        LooseTest test(options.text);
        search(folder, options.prefectures, test, test.empty(), onHit);
    } else {
        ExactTest test(options.text);
        search(folder, options.prefectures, test, options.text.empty(), onHit);
    }
}

} // namespace

void SearchTowns(
    const fs::path& folder, const SearchOptions& options, const std::function<void(std::string_view hitLine)>& onHit)
{
    searchTowns(folder, options, onHit);
}

std::vector<std::string> SearchTowns(const fs::path& folder, const SearchOptions& options)
{
    std::vector<std::string> hits;
    searchTowns(folder, options, [&](std::string_view line) { hits.emplace_back(line); });
    return hits;
}
