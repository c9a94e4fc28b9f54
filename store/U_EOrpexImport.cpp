// The national list importer: KEN_ALL.CSV into the four data files.
#include "U_EOrpex.h"

#include "Cp932.h"
#include "DataSet.h"
#include "ReplacementFile.h"
#include "StoreFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace storedetail;

// --- Text rules ------------------------------------------------------------------

namespace {

// Control characters such as tab count as blanks along with the space; NUL does not.
bool isBlank(unsigned char c)
{
    return c >= 0x01 && c <= 0x20;
}

// Splits into fields[0..], reusing their storage; returns the field count
// (at most maxFields: later fields are parsed only to find their end).
template <typename Fields> std::size_t splitInto(std::string_view line, Fields& fields, std::size_t maxFields)
{
    // The line is read as a zero-terminated string: a NUL byte ends it.
    if (const auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);

    std::size_t count = 0;
    std::string overflow;
    // Hands out the next slot. A container with resize grows as needed, while a fixed array must
    // already hold maxFields strings. Fields beyond the limit share one scratch string. Growing
    // may move the strings, so a returned reference is good only until the next call.
    auto next = [&]() -> std::string& {
        const std::size_t i = count++;
        if (i >= maxFields) return overflow;
        if constexpr (requires { fields.resize(0); })
            if (fields.size() <= i) fields.resize(i + 1);
        return fields[i];
    };
    const std::size_t n = line.size();
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
    // Moves over a two-byte character as a whole, so its second byte is not tested as a quote or
    // comma. A lead byte that ends the line counts as one, which keeps p from passing n.
    auto step = [&](std::size_t i) -> std::size_t { return IsCp932LeadByte(at(i)) && i + 1 < n ? 2 : 1; };

    std::size_t p = 0;
    while (p < n && isBlank(at(p)))
        ++p;
    // Here p stands on a non-blank byte. Cutting the line at NUL matters for this loop: a NUL is
    // neither blank nor above 0x20, so it would yield empty fields without p moving on.
    while (p < n) {
        std::string& value = next();
        value.clear();
        if (line[p] == '"') {
            // Runs to the next quote that is not doubled; an unclosed quote takes the rest.
            for (++p; p < n;) {
                if (line[p] == '"') {
                    ++p;
                    if (p < n && line[p] == '"') {
                        value += '"';
                        ++p;
                        continue;
                    }
                    break;
                }
                const std::size_t k = step(p);
                value.append(line.data() + p, k);
                p += k;
            }
        } else {
            const std::size_t start = p;
            // A blank ends an unquoted field just as a comma does: a b,c gives the three fields a,
            // b and c.
            while (p < n && line[p] != ',' && at(p) > 0x20)
                p += step(p);
            value.assign(line.data() + start, p - start);
        }
        while (p < n && isBlank(at(p)))
            ++p;
        if (p < n && line[p] == ',') {
            // A comma as the very last byte still opens one more, empty field: "a," gives two
            // fields. The main loop would stop at the end of the line without adding it.
            if (p + 1 == n) {
                next().clear();
                break;
            }
            do
                ++p;
            while (p < n && isBlank(at(p)));
        }
    }
    // count includes the fields that went to the scratch string, so it is capped to what the
    // caller can read.
    return std::min(count, maxFields);
}

} // namespace

std::vector<std::string> SplitCsvLine(std::string_view line, std::size_t maxFields)
{
    std::vector<std::string> fields;
    fields.resize(splitInto(line, fields, maxFields));
    return fields;
}

int CompareZipEntry(const TZipIndexRec& a, const TZipIndexRec& b)
{
    // The difference, kept inside int for codes far outside the postal range.
    const std::int64_t d = std::int64_t { a.Zip } - b.Zip;
    // Clamping keeps the sign right where plain int arithmetic would overflow: 2147483647 against
    // -1 gives 2147483647, not a negative number.
    return static_cast<int>(
        std::clamp<std::int64_t>(d, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// --- The importer ----------------------------------------------------------------

namespace {

// A line of the national list is a few hundred bytes; one that fills a whole
// block is not a list, and is refused rather than read into memory without end.
constexpr std::size_t kMaxLineBytes = 1 << 20;

// Reads a file in blocks of kMaxLineBytes and hands out its lines
// (LF-terminated, CR bytes dropped); the last line need not end with a break.
class LineReader {
public:
    explicit LineReader(const File& file)
        : file(file)
        , buffer(kMaxLineBytes)
    {
    }

    // Gives the next line without its break, or false at the end of the file. The view points into
    // buffer or cleaned, so it is valid only until the next call. A file that ends in LF yields no
    // extra empty line.
    bool next(std::string_view& line)
    {
        for (;;) {
            if (const void* lf = std::memchr(buffer.data() + begin, '\n', end - begin)) {
                const std::size_t stop = static_cast<const char*>(lf) - buffer.data();
                line = clean(begin, stop);
                begin = stop + 1;
                return true;
            }
            if (eof) {
                if (begin == end) return false;
                line = clean(begin, end);
                begin = end;
                return true;
            }
            fill();
        }
    }

private:
    void fill()
    {
        // The unfinished line moves to the front so that the rest of the buffer is free for
        // reading. This invalidates views handed out earlier.
        if (begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        // With begin at 0, a full buffer means one line without a break fills all of it. Stopping
        // here also keeps readSome from being asked for zero bytes, whose result of 0 would be
        // taken for the end of the file.
        if (end == buffer.size())
            throw StoreError("行が長すぎます（" + std::to_string(kMaxLineBytes / 1024) + " KiB を超えています）。");
        const std::size_t got = file.readSome(buffer.data() + end, buffer.size() - end);
        if (got == 0) eof = true;
        end += got;
    }

    // Lines of the list end in CR LF: a final CR is cut off without a copy;
    // only a line with a CR inside it is copied.
    std::string_view clean(std::size_t from, std::size_t to)
    {
        std::string_view raw(buffer.data() + from, to - from);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (raw.find('\r') == std::string_view::npos) return raw;
        cleaned.clear();
        for (const char c : raw)
            if (c != '\r') cleaned += c;
        return cleaned;
    }

    const File& file;
    std::vector<char> buffer;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool eof = false;
    std::string cleaned;
};

// One new data file, written through a buffer; it replaces the old one only
// when all four are complete (ReplaceDataSet).
class PendingFile {
public:
    PendingFile(const fs::path& folder, const char* name)
        : file(open(folder / name))
    {
        buffer.reserve(kBufferBytes);
    }

    // Copies the record's bytes as they lie in memory, so the layout of T is the layout of the
    // file. Bytes reach the file in blocks of at least 256 KiB, except for the last.
    template <typename T> void append(const T& rec)
    {
        const auto* bytes = reinterpret_cast<const char*>(&rec);
        buffer.insert(buffer.end(), bytes, bytes + sizeof rec);
        if (buffer.size() >= kBufferBytes) flush();
    }

    // Writes the buffered rest before closing off the new file. The old data file is still in
    // place afterwards; only ReplaceDataSet swaps it.
    void finish()
    {
        flush();
        guard([&] { file.finish(); });
    }

    ReplacementFile& replacement() { return file; }

private:
    static constexpr std::size_t kBufferBytes = 1 << 18;

    static ReplacementFile open(const fs::path& target)
    {
        try {
            return ReplacementFile(target);
        } catch (const std::system_error& e) {
            throw StoreError("データファイル " + displayName(target) + " を作れません（" + target.parent_path().string()
                + "）: " + SystemErrorText(e.code().value()));
        }
    }

    void flush()
    {
        guard([&] { file.write(buffer.data(), buffer.size()); });
        buffer.clear();
    }

    // Turns a system error into a StoreError that names the data file being replaced, so callers
    // deal with one error type for bad lines and failed writes.
    template <typename F> void guard(F&& step)
    {
        try {
            step();
        } catch (const std::system_error& e) {
            throw StoreError("データファイル " + displayName(file.target())
                + " を書き込めません: " + SystemErrorText(e.code().value()));
        }
    }

    ReplacementFile file;
    std::vector<char> buffer;
};

// Builds the four files in one pass over the list. Towns are written line by line; a city or
// prefecture is closed only when a line with another code arrives, and the last ones in finishRun.
// Grouping goes by neighbouring lines, so a city code that comes back later starts a second
// record.
class Importer {
public:
    // Members are initialised in the order of their declaration: the list is opened, the folder
    // locked, leftovers repaired, and then the new files created. Changing the declarations
    // changes that order. Destruction runs backwards, so the pending files go before the lock
    // does.
    Importer(const fs::path& csvPath, const fs::path& outFolder)
        : input(csvPath, File::Kind::List)
        , lock(outFolder)
        , repaired(RepairDataFolder(outFolder))
        , prefecture(outFolder, kPrefectureFile)
        , city(outFolder, kCityFile)
        , town(outFolder, kTownFile)
        , zipindex(outFolder, kZipIndexFile)
        , folder(outFolder)
    {
    }

    void run()
    {
        LineReader reader(input);
        std::string_view line;
        for (;;) {
            try {
                if (!reader.next(line)) break;
            } catch (const StoreError& e) {
                // lineNo counts lines already read, so a failure while fetching the next one
                // belongs to lineNo + 1.
                throw StoreError(std::to_string(lineNo + 1) + " 行目: " + e.what());
            }
            // A Ctrl-Z at the start of a line is the old DOS end-of-file mark: it ends the list
            // and is not counted as a line.
            if (!line.empty() && line[0] == '\x1A') break;
            ++lineNo;
            try {
                readLine(line);
            } catch (const StoreError& e) {
                throw StoreError(std::to_string(lineNo) + " 行目: " + e.what());
            }
        }
        if (lineNo == 0) throw StoreError("一覧ファイルに行がありません。");
        finishRun();
    }

private:
    void readLine(std::string_view line)
    {
        const std::size_t count = splitInto(line, F, F.size());
        (void)count; // positions past a short line keep the previous line's values
        const std::string& muni = F[0];
        // The first line sets the previous codes to its own, so it does not count as a change and
        // no empty city or prefecture is written.
        if (lineNo == 1) {
            prevCity = muni;
            prevPref = muni.substr(0, 2);
        }
        ++townsInCity;

        const std::int32_t code = StrToInt(F[2]);
        index.push_back({ code, townNo });

        TTownRec rec;
        rec.No = townNo;
        rec.Kana.assign(F[5]);
        // A name whose bracket stays open continues on the next line. 大通（１ is stored as 大通（１） and
        // leaves 大通（ in carry; a following ２） then becomes 大通（２）.
        name.assign(carry);
        name.append(F[8]);
        if (name.size() > 60) name.resize(60);
        const std::string_view townName = F[8];
        if (townName.find(kOpen) != std::string_view::npos && townName.find(kClose) == std::string_view::npos) {
            // The closing bracket is added only as far as the 60-byte limit allows; a name already
            // at 60 bytes gets nothing.
            name.append(kClose.substr(0, 60 - std::min<std::size_t>(60, name.size())));
            carry.assign(townName.substr(0, townName.find(kOpen) + kOpen.size()));
        } else {
            carry.clear();
        }
        rec.Name.assign(name);
        rec.PrefName.assign(F[6]);
        rec.CityName.assign(F[7]);
        rec.Zip = code;
        town.append(rec);
        ++townNo;

        if (muni != prevCity) {
            // currentCity still holds the values of the line before, with its final town count,
            // because it is rebuilt only further down.
            pendingCities.push_back(currentCity);
            // townNo has already moved past this line's town. If towns 0 to 2 belong to one city
            // and town 3 opens the next, townNo is 4 here and the new city starts at 3.
            cityFirstTown = townNo - 1;
            ++cityNo;
            ++citiesInPref;
            ++cityTotal;
            townsInCity = 1;
        }
        prevCity = muni;

        currentCity = TCityRec {};
        currentCity.Code = StrToInt(muni);
        currentCity.Kana.assign(F[4]);
        currentCity.Name.assign(F[7]);
        currentCity.FirstTown = cityFirstTown;
        currentCity.TownCount = townsInCity;

        const std::string pref = muni.substr(0, 2);
        // Must follow the city step, which has already advanced cityNo to the new prefecture's
        // first city. If the first prefecture has cities 1 and 2, its record says first 1, count
        // 2, and the next one starts at 3. The count restarts at 1 because this line's city is
        // already included.
        if (pref != prevPref) {
            prefecture.append(currentPref);
            prefFirstCity = cityNo;
            citiesInPref = 1;
        }
        prevPref = pref;
        currentPref = TPrefectureRec {};
        currentPref.Code = static_cast<std::uint8_t>(StrToInt(pref));
        currentPref.Name.assign(F[6]);
        currentPref.FirstCity = prefFirstCity;
        currentPref.CityCount = citiesInPref;
    }

    void finishRun()
    {
        // No later line closes the last city and prefecture, so they are added here.
        pendingCities.push_back(currentCity);
        prefecture.append(currentPref);

        // Record 0 of the city file holds totals: the number of towns in FirstTown and the number
        // of cities in TownCount. Both are known only now, which is why the cities were held back
        // in memory.
        TCityRec summary {};
        summary.FirstTown = townNo;
        summary.TownCount = cityTotal;
        city.append(summary);
        for (const TCityRec& c : pendingCities)
            city.append(c);

        // Record 0 of the index holds the number of towns and stays outside the sort; the sorted
        // entries start at record 1, one for each town record.
        zipindex.append(TZipIndexRec { 0, townNo });
        // Equal codes keep their list order, so the result does not depend on the sort.
        std::sort(index.begin(), index.end(), [](const TZipIndexRec& a, const TZipIndexRec& b) {
            const int d = CompareZipEntry(a, b);
            return d != 0 ? d < 0 : a.TownNo < b.TownNo;
        });
        for (const TZipIndexRec& e : index)
            zipindex.append(e);

        // All four files are finished before any is replaced, so a write error in the last one
        // still leaves the old set in place.
        PendingFile* files[] = { &prefecture, &city, &town, &zipindex };
        for (PendingFile* f : files)
            f->finish();
        ReplaceDataSet(
            folder, { &prefecture.replacement(), &city.replacement(), &town.replacement(), &zipindex.replacement() });
    }

    static constexpr std::string_view kOpen = "\x81\x69"; // （
    static constexpr std::string_view kClose = "\x81\x6A"; // ）

    File input;
    // Held for the whole run; leftovers of a killed run are repaired before
    // this run creates its own temporary files.
    FolderLock lock;
    bool repaired;
    PendingFile prefecture, city, town, zipindex;
    fs::path folder;

    std::array<std::string, 15> F;
    std::int64_t lineNo = 0;
    // Number of the next town, counted from 0; after the last line it is the number of towns.
    std::int32_t townNo = 0;
    // Record number of the current city in the city file. It starts at 1 because record 0 holds
    // the totals.
    std::int32_t cityNo = 1;
    std::int32_t cityTotal = 1;
    std::int32_t cityFirstTown = 0;
    std::int32_t townsInCity = 0;
    std::int32_t prefFirstCity = 1;
    std::int32_t citiesInPref = 1;
    std::string prevCity, prevPref, carry, name;
    TCityRec currentCity {};
    TPrefectureRec currentPref {};
    std::vector<TCityRec> pendingCities;
    std::vector<TZipIndexRec> index;
};

} // namespace

bool ImportKenAll(const fs::path& csvPath, const fs::path& outFolder, std::string* reason)
{
    // Construction is inside the try as well, so a list that cannot be opened or a folder that
    // cannot be locked also ends as false with a reason.
    try {
        Importer(csvPath, outFolder).run();
        // On success reason is left as the caller passed it.
        return true;
    } catch (const std::bad_alloc&) {
        if (reason) *reason = "メモリが足りません。";
    } catch (const std::exception& e) {
        if (reason) *reason = e.what();
    }
    return false;
}
