/*
 * Turns the postal code list into four files of fixed-size binary records and answers lookups and
 * searches from them. Records refer to one another by position: a prefecture points at a run of
 * cities, a city at a run of towns, and the zip index, sorted by code, at single towns. The
 * importer builds this in one pass over the list; record 0 of the city and index files holds
 * totals, so their entries start at 1. Code lookups and ScanTowns find the files through DataDir,
 * which SetDataDir sets beforehand. Failures travel as StoreError, which ImportKenAll turns into
 * false and a reason.
 */
#include "U_EOrpex.h"

#include "Cp932.h"
#include "ReplacementFile.h"
#include "U_MathUtils.h"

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

// Empty until SetDataDir has run, after which it ends in '/'. Lookups read it without a lock, so
// it must not be changed while another thread is in one of them.
std::string DataDir;

void SetDataDir(const fs::path& folder)
{
    DataDir = folder.empty() ? std::string(".") : folder.string(); // never the root by accident
    if (DataDir.back() != '/') DataDir += '/';
}

// The limit N is in bytes, not characters, and a longer value is cut there. The unused tail is
// filled with spaces, so a reused field keeps nothing of an earlier value: "AB" in a field of 8
// becomes AB and six spaces, with len 2.
template <std::size_t N>
void ShortText<N>::assign(std::string_view value)
{
    const std::size_t n = std::min(value.size(), N);
    std::memset(text, ' ', N);
    std::memcpy(text, value.data(), n);
    len = static_cast<std::uint8_t>(n);
}

// The body of assign is in this source file, so each size that other sources use has to be
// instantiated here or they will not link.
template struct ShortText<8>;
template struct ShortText<20>;
template struct ShortText<60>;

namespace {

std::string displayName(const fs::path& path)
{
    return path.filename().string();
}

std::string systemError(int error)
{
    return std::strerror(error);
}

// A data or list file, open for one operation.
class File {
public:
    // The object owns the descriptor and closes it when it is destroyed. A failed open throws, so
    // the methods can count on an open file. O_CLOEXEC keeps the descriptor out of programs this
    // process starts.
    File(const fs::path& path, int flags, mode_t mode = 0) : path(path), fd(::open(path.c_str(), flags | O_CLOEXEC, mode))
    {
        if (fd < 0) {
            // Copied at once, since the calls that build the message may change errno.
            const int error = errno;
            if (error == ENOENT)
                throw StoreError("ファイル " + displayName(path) + " が見つかりません（" + path.string() + "）。");
            throw StoreError("ファイル " + displayName(path) + " を開けません: " + systemError(error));
        }
    }
    ~File()
    {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor a second time, by when the number may belong to
    // another open file.
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::int64_t size() const
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0) throw StoreError("ファイル " + displayName(path) + " を調べられません: " + systemError(errno));
        return st.st_size;
    }

    // Reads exactly n bytes at offset; a short file is a damaged file.
    void readAt(std::int64_t offset, void* buffer, std::size_t n) const
    {
        // pread may deliver fewer bytes than asked for, so the loop carries on from where it
        // stopped. It does not move the file position, so it does not disturb readSome.
        auto* out = static_cast<char*>(buffer);
        while (n > 0) {
            const ssize_t got = ::pread(fd, out, n, offset);
            if (got < 0) {
                // A signal interrupted the call before any byte was read; the same read is tried
                // again.
                if (errno == EINTR) continue;
                throw StoreError("ファイル " + displayName(path) + " を読めません: " + systemError(errno));
            }
            if (got == 0) throw damaged("途中で終わっています");
            out += got;
            offset += got;
            n -= static_cast<std::size_t>(got);
        }
    }

    // Bytes read, 0 at end of file.
    std::size_t readSome(void* buffer, std::size_t n) const
    {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, n);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) throw StoreError("ファイル " + displayName(path) + " を読めません: " + systemError(errno));
        }
    }

    StoreError damaged(const std::string& what) const
    {
        return StoreError("データファイル " + displayName(path) + " が壊れています（" + what + "）。");
    }

    const fs::path path;
    int fd;
};

// A file of fixed-size records of type T.
template <typename T>
class RecordFile {
public:
    explicit RecordFile(const fs::path& path) : file(path, O_RDONLY)
    {
        const std::int64_t bytes = file.size();
        if (bytes % static_cast<std::int64_t>(sizeof(T)) != 0)
            throw file.damaged("大きさがレコードの整数倍ではありません");
        // Taken once at opening; the range checks of readRun and read rely on it.
        count = bytes / static_cast<std::int64_t>(sizeof(T));
    }

    std::int64_t records() const { return count; }

    // Checks the whole run before anything is allocated.
    void readRun(std::int64_t first, std::int64_t n, std::vector<T>& out) const
    {
        // Written as a subtraction because first + n could overflow. With count 10, first 8 and n
        // 3 is refused, as 3 > 2, while first 10 and n 0 is a valid empty run.
        if (first < 0 || n < 0 || first > count || n > count - first)
            throw file.damaged("レコード " + std::to_string(first) + " から " + std::to_string(n) + " 件はファイルの範囲外です");
        out.resize(static_cast<std::size_t>(n));
        if (n > 0) file.readAt(first * static_cast<std::int64_t>(sizeof(T)), out.data(), out.size() * sizeof(T));
    }

    T read(std::int64_t number) const
    {
        if (number < 0 || number >= count)
            throw file.damaged("レコード " + std::to_string(number) + " はファイルの範囲外です");
        T rec;
        file.readAt(number * static_cast<std::int64_t>(sizeof(T)), &rec, sizeof(T));
        return rec;
    }

private:
    File file;
    std::int64_t count = 0;
};

} // namespace

std::vector<TPrefectureRec> ReadPrefectures(const fs::path& file)
{
    RecordFile<TPrefectureRec> f(file);
    std::vector<TPrefectureRec> out;
    f.readRun(0, f.records(), out);
    return out;
}

std::vector<TCityRec> ReadCities(const fs::path& file, std::int32_t first, std::int32_t count)
{
    std::vector<TCityRec> out;
    // The temporary RecordFile closes the file at the end of this statement; the records in `out`
    // do not depend on it.
    RecordFile<TCityRec>(file).readRun(first, count, out);
    return out;
}

std::vector<TTownRec> ReadTowns(const fs::path& file, std::int32_t first, std::int32_t count)
{
    std::vector<TTownRec> out;
    RecordFile<TTownRec>(file).readRun(first, count, out);
    return out;
}

TTownRec ReadTown(const fs::path& file, std::int32_t number)
{
    return RecordFile<TTownRec>(file).read(number);
}

// --- Text rules ------------------------------------------------------------------

namespace {

// The gap between the two ranges holds the half-width katakana (0xA1 to 0xDF), which are single
// bytes.
bool isLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Control characters count as blanks, NUL does not; splitInto has already ended the line at a NUL.
bool isBlank(unsigned char c)
{
    return c >= 0x01 && c <= 0x20;
}

// An empty needle is found nowhere, unlike with string_view::find, so an empty search text gives
// no hits.
bool contains(std::string_view haystack, std::string_view needle)
{
    return !needle.empty() && haystack.size() >= needle.size()
        && ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

// Splits into fields[0..], reusing their storage; returns the field count
// (at most maxFields: later fields are parsed only to find their end).
template <typename Fields>
std::size_t splitInto(std::string_view line, Fields& fields, std::size_t maxFields)
{
    // The line is read as a zero-terminated string: a NUL byte ends it.
    if (const auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);

    std::size_t count = 0;
    std::string overflow;
    // Fields beyond maxFields are counted but land in a throwaway string. The reference is good
    // until the next call, which may grow the container and move its strings.
    auto next = [&]() -> std::string& {
        const std::size_t i = count++;
        if (i >= maxFields) return overflow;
        // A vector grows as fields turn up. A std::array has no resize and keeps its length, so
        // for it maxFields must not exceed that length.
        if constexpr (requires { fields.resize(0); })
            if (fields.size() <= i) fields.resize(i + 1);
        return fields[i];
    };
    const std::size_t n = line.size();
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
    // Takes a two-byte character whole, so its second byte is not tested as a comma, quote or
    // blank. A lead byte that ends the line counts as one byte, which keeps p within the line.
    auto step = [&](std::size_t i) -> std::size_t { return isLeadByte(at(i)) && i + 1 < n ? 2 : 1; };

    std::size_t p = 0;
    while (p < n && isBlank(at(p))) ++p;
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
            // A blank ends an unquoted field just as a comma does: a b,c gives the three fields a,
            // b and c.
            const std::size_t start = p;
            while (p < n && line[p] != ',' && at(p) > 0x20) p += step(p);
            value.assign(line.data() + start, p - start);
        }
        while (p < n && isBlank(at(p))) ++p;
        if (p < n && line[p] == ',') {
            // A comma as the very last byte stands for one more, empty field: a,"b""c", gives a,
            // then b"c, then an empty field.
            if (p + 1 == n) {
                next().clear();
                break;
            }
            do
                ++p;
            while (p < n && isBlank(at(p)));
        }
    }
    return std::min(count, maxFields);
}

} // namespace

std::vector<std::string> SplitCsvLine(std::string_view line, std::size_t maxFields)
{
    std::vector<std::string> fields;
    fields.resize(splitInto(line, fields, maxFields));
    return fields;
}

// Accepts one optional sign and then digits alone; an empty text, a lone sign or any blank throws.
// The sign is applied in 64 bits before the range test, so -2147483648 is accepted.
std::int32_t StrToInt(std::string_view text)
{
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // This is 2147483648, the largest size a negative result can have. Once value is above it, a
    // further digit ends the loop, so value stays below about 22 thousand million. 2147483648
    // without a sign gets through the loop and is refused by the range test.
    constexpr std::int64_t limit = std::int64_t { std::numeric_limits<std::int32_t>::max() } + 1;
    std::int64_t value = 0;
    bool ok = !digits.empty();
    for (const char c : digits) {
        if (c < '0' || c > '9' || value > limit) {
            ok = false;
            break;
        }
        value = value * 10 + (c - '0'); // leading zeros may be many; the value stays bounded
    }
    if (negative) value = -value;
    if (!ok || value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw StoreError("'" + Cp932ToUtf8(text) + "' は有効な整数値ではありません。");
    return static_cast<std::int32_t>(value);
}

int CompareZipEntry(const TZipIndexRec& a, const TZipIndexRec& b)
{
    // The difference, kept inside int for codes far outside the postal range.
    const std::int64_t d = std::int64_t { a.Zip } - b.Zip;
    return static_cast<int>(std::clamp<std::int64_t>(d, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// --- The importer ----------------------------------------------------------------

namespace {

// Reads a file in large blocks and hands out its lines (LF-terminated, CR
// bytes dropped); the last line need not end with a break.
class LineReader {
public:
    // Keeps a reference, so the File must outlive the reader. The block starts at 1 MiB and grows
    // if a line needs it.
    explicit LineReader(const File& file) : file(file), buffer(1 << 20) {}

    // The view points into the buffer or into `cleaned`, so it is good until the next call. The
    // unread bytes lie from begin to end; without a line break among them more is read, and at the
    // end of the file the remainder becomes the last line.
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
        // The started line moves to the front, which makes room behind it and keeps it in one
        // piece for the view.
        if (begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        // Growing also matters for the read below: with a full buffer it would ask for 0 bytes,
        // and the answer 0 would be taken for the end of the file.
        if (end == buffer.size()) buffer.resize(buffer.size() * 2); // a line longer than the block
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
    // A member, not a local, because the view that clean returns may point into it.
    std::string cleaned;
};

// One new data file, written through a buffer; it replaces the old one only
// when all four are complete.
class PendingFile {
public:
    PendingFile(const fs::path& folder, const char* name) : file(open(folder / name)) { buffer.reserve(kBufferBytes); }

    template <typename T>
    void append(const T& rec)
    {
        // Records are written just as they lie in memory and RecordFile reads them back the same
        // way. A change to a record type's layout therefore means that existing data files must be
        // imported again.
        const auto* bytes = reinterpret_cast<const char*>(&rec);
        buffer.insert(buffer.end(), bytes, bytes + sizeof rec);
        if (buffer.size() >= kBufferBytes) flush();
    }

    // Belongs after the last append and before commit, as records still in the buffer reach the
    // file here.
    void finish()
    {
        flush();
        guard([&] { file.finish(); });
    }

    void commit()
    {
        guard([&] { file.commit(); });
    }

private:
    static constexpr std::size_t kBufferBytes = 1 << 18;

    // Static, and with its own handler, because it runs while `file` is being constructed; guard
    // names file.target() and cannot be used yet.
    static ReplacementFile open(const fs::path& target)
    {
        try {
            return ReplacementFile(target);
        } catch (const std::system_error& e) {
            throw StoreError("データファイル " + displayName(target) + " を作れません（" + target.parent_path().string() +
                             "）: " + systemError(e.code().value()));
        }
    }

    void flush()
    {
        guard([&] { file.write(buffer.data(), buffer.size()); });
        buffer.clear();
    }

    template <typename F>
    void guard(F&& step)
    {
        try {
            step();
        } catch (const std::system_error& e) {
            throw StoreError("データファイル " + displayName(file.target()) + " を書き込めません: " +
                             systemError(e.code().value()));
        }
    }

    ReplacementFile file;
    std::vector<char> buffer;
};

// Asks the system to write the folder's entries to disk, so that the new names survive a power
// cut. It runs after the commits, and a failure here is not reported.
void syncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

class Importer {
public:
    Importer(const fs::path& csvPath, const fs::path& outFolder)
        : input(csvPath, O_RDONLY)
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
        while (reader.next(line)) {
            // Byte 0x1A is the old DOS mark for the end of a text; what follows it is ignored. The
            // test comes before the count, so a file with nothing but the mark is reported as
            // having no lines.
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
    // Writes the town at once, but a city or prefecture only when the next one begins, since its
    // count is not known earlier. This needs a list grouped by municipality: a code that comes
    // back later starts a second city record.
    void readLine(std::string_view line)
    {
        const std::size_t count = splitInto(line, F, F.size());
        (void)count; // positions past a short line keep the previous line's values
        const std::string& muni = F[0];
        // The first line has no predecessor. Taking its own codes as the previous ones keeps the
        // change tests below from closing a city and a prefecture that were never filled.
        if (lineNo == 1) {
            prevCity = muni;
            prevPref = muni.substr(0, 2);
        }
        // Counted before it is known whether this line starts a new city; if it does, the branch
        // below sets the count back to 1.
        ++townsInCity;

        const std::int32_t code = StrToInt(F[2]);
        index.push_back({code, townNo});

        TTownRec rec;
        rec.No = townNo;
        rec.Kana.assign(F[5]);
        // A name whose bracket is left open goes on in the next line. 甲（乙、 is stored as 甲（乙、） and
        // leaves 甲（ in carry, so a next line of 丙） becomes 甲（丙）.
        name.assign(carry);
        name.append(F[8]);
        if (name.size() > 60) name.resize(60);
        const std::string_view townName = F[8];
        if (townName.find(kOpen) != std::string_view::npos && townName.find(kClose) == std::string_view::npos) {
            // Appends no more of the bracket than fits, so the name stays within 60 bytes.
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

        // currentCity still describes the city before this line. If that had towns 0 to 2, the
        // fourth line finds townNo already at 4: the record with FirstTown 0 and TownCount 3 is
        // put aside, and the new city starts at town 3.
        if (muni != prevCity) {
            pendingCities.push_back(currentCity);
            cityFirstTown = townNo - 1;
            ++cityNo;
            ++citiesInPref;
            ++cityTotal;
            townsInCity = 1;
        }
        prevCity = muni;

        // Rebuilt on every line with the counts so far, so it is complete whenever the next line,
        // or finishRun, puts it aside.
        currentCity = TCityRec {};
        currentCity.Code = StrToInt(muni);
        currentCity.Kana.assign(F[4]);
        currentCity.Name.assign(F[7]);
        currentCity.FirstTown = cityFirstTown;
        currentCity.TownCount = townsInCity;

        const std::string pref = muni.substr(0, 2);
        // Must come after the city test: cityNo has then moved on to the new city, which is the
        // first of the new prefecture. currentPref still holds the old prefecture with its final
        // city count.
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
        // No line follows to close the last city and prefecture, so that is done here.
        pendingCities.push_back(currentCity);
        prefecture.append(currentPref);

        // The totals must come first in the file but are known only now, which is why the cities
        // were held back in pendingCities. FirstTown holds the number of towns, TownCount the
        // number of cities.
        TCityRec summary {};
        summary.FirstTown = townNo;
        summary.TownCount = cityTotal;
        city.append(summary);
        for (const TCityRec& c : pendingCities) city.append(c);

        // The index summary carries its entry count in TownNo, where the lookups read it. It is
        // written apart from the sort, so it stays at record 0.
        zipindex.append(TZipIndexRec { 0, townNo });
        // Equal codes keep their list order, so the result does not depend on the sort.
        std::sort(index.begin(), index.end(), [](const TZipIndexRec& a, const TZipIndexRec& b) {
            const int d = CompareZipEntry(a, b);
            return d != 0 ? d < 0 : a.TownNo < b.TownNo;
        });
        for (const TZipIndexRec& e : index) zipindex.append(e);

        // Two loops on purpose: an error while writing out any of the four files throws before the
        // first commit, so none has been put in place by then.
        PendingFile* files[] = {&prefecture, &city, &town, &zipindex};
        for (PendingFile* f : files) f->finish();
        for (PendingFile* f : files) f->commit();
        syncFolder(folder);
    }

    static constexpr std::string_view kOpen = "\x81\x69";  // （
    static constexpr std::string_view kClose = "\x81\x6A"; // ）

    // Declared first and so opened first: a missing list stops the import before any output file
    // is begun.
    File input;
    PendingFile prefecture, city, town, zipindex;
    fs::path folder;

    std::array<std::string, 15> F;
    std::int64_t lineNo = 0;
    std::int32_t townNo = 0;
    // Starts at 1 because city record 0 is the summary; town numbers start at 0, as the town file
    // has none.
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

// Lets no standard exception out: the text goes to `reason`, which may be null, and the result is
// false. Running out of memory has a message of its own.
bool ImportKenAll(const fs::path& csvPath, const fs::path& outFolder, std::string* reason)
{
    try {
        Importer(csvPath, outFolder).run();
        return true;
    } catch (const std::bad_alloc&) {
        if (reason) *reason = "メモリが足りません。";
    } catch (const std::exception& e) {
        if (reason) *reason = e.what();
    }
    return false;
}

// --- Lookup by code ----------------------------------------------------------

namespace {

using IndexFile = RecordFile<TZipIndexRec>;
using TownFile = RecordFile<TTownRec>;

// The records the binary search probes. Within one operation over many codes
// the index does not change, and the first probes are the same for every
// code: those are read once.
class Probes {
public:
    // `remember` suits a run of many codes over one open index; a single lookup would gain nothing
    // from it. The index must outlive this object.
    Probes(const IndexFile& index, bool remember) : index(index), remember(remember) {}

    TZipIndexRec read(std::int64_t number)
    {
        if (!remember) return index.read(number);
        if (const auto it = seen.find(number); it != seen.end()) return it->second;
        const TZipIndexRec rec = index.read(number);
        // Past 256 records nothing more is stored, but reads still work. With 120,000 entries a
        // search makes at most six probes before its block read, so 63 different records cover
        // every code.
        if (seen.size() < 256) seen.emplace(number, rec);
        return rec;
    }

private:
    const IndexFile& index;
    const bool remember;
    std::unordered_map<std::int64_t, TZipIndexRec> seen;
};

// `count` is the entry count of the summary record.
int findEntries(const IndexFile& index, Probes& probes, std::int32_t count, std::int32_t code,
                std::vector<TZipIndexRec>& list)
{
    // Record 0 is the summary, so entries run from 1 to count; with count 0 the range is empty and
    // the answer is 1. Matches are added to `list`, which is not cleared here, and 0 is returned.
    std::int64_t low = 1;
    std::int64_t high = count;
    auto walkForward = [&](std::int64_t from) {
        for (std::int64_t i = from; i < index.records(); ++i) {
            const TZipIndexRec next = index.read(i);
            if (next.Zip != code) break;
            list.push_back(next);
        }
    };
    // One record per step while the range is wide; the last steps fall inside
    // 16 KiB of the file, read at once (a read costs the same for one record
    // or a few pages, the system call is what counts).
    constexpr std::int64_t kBlock = 2048;
    while (low <= high && high - low >= kBlock) {
        std::int64_t mid = (low + high) / 2;
        const TZipIndexRec rec = probes.read(mid);
        if (code > rec.Zip) {
            low = mid + 1;
        } else if (code < rec.Zip) {
            high = mid - 1;
        } else {
            // Back to the first equal entry; the summary record is never an entry.
            while (mid > 1 && index.read(mid - 1).Zip == code) --mid;
            list.push_back(index.read(mid));
            walkForward(mid + 1);
            return 0;
        }
    }
    if (low > high) return 1;
    std::vector<TZipIndexRec> block;
    // At most 2048 records. Whatever lies just below low has a smaller code, or is the summary, so
    // the first match cannot be before this block and no walk backwards is needed.
    index.readRun(low, high - low + 1, block);
    const auto first = std::partition_point(block.begin(), block.end(), [&](const TZipIndexRec& e) { return e.Zip < code; });
    if (first == block.end() || first->Zip != code) return 1;
    auto last = first;
    while (last != block.end() && last->Zip == code) list.push_back(*last++);
    if (last == block.end()) walkForward(high + 1);
    return 0;
}

// The list's entry for places it does not name (以下に掲載がない場合), converted once at first use.
// addressesOf ends such an address after the city.
const std::string& noTownName()
{
    static const std::string name = *Utf8ToCp932("以下に掲載がない場合");
    return name;
}

std::string_view cut(std::string_view s, std::size_t n)
{
    return s.substr(0, std::min(s.size(), n));
}

void addressesOf(const IndexFile& index, Probes& probes, std::int32_t count, const TownFile& towns,
                 std::int32_t code, TArrayOfString& addresses)
{
    std::vector<TZipIndexRec> list;
    if (findEntries(index, probes, count, code, list) != 0) return;
    for (const TZipIndexRec& entry : list) {
        const TTownRec rec = towns.read(entry.TownNo);
        // The joined text is a temporary, so `address` must copy the cut part within this
        // statement; a view kept from it would dangle. The 28 bytes here and up to 60 of the town
        // name make the 88 below.
        std::string address(cut(rec.PrefName.str() + rec.CityName.str(), 28));
        if (rec.Name.view() != noTownName()) {
            address += rec.Name.view();
            address.resize(std::min<std::size_t>(address.size(), 88));
        }
        addresses.push_back(std::move(address));
    }
}

// The overload with an error code does not throw; a folder that cannot be examined counts as
// having no town file.
bool townFileExists()
{
    std::error_code ec;
    return fs::exists(fs::path(DataDir) / kTownFile, ec);
}

} // namespace

int FindZipEntries(std::int32_t code, std::vector<TZipIndexRec>& list)
{
    const IndexFile index(fs::path(DataDir) / kZipIndexFile);
    Probes probes(index, false);
    return findEntries(index, probes, index.read(0).TownNo, code, list);
}

// Without a town file the result is simply empty, and as this is tested first, even a malformed
// code does not throw then. Addresses are added to what the caller's list already holds.
void GetAddressesByZip(std::string_view codeText, TArrayOfString& addresses)
{
    if (!townFileExists()) return;
    const TownFile towns(fs::path(DataDir) / kTownFile);
    const std::int32_t code = StrToInt(codeText);
    const IndexFile index(fs::path(DataDir) / kZipIndexFile);
    Probes probes(index, false);
    addressesOf(index, probes, index.read(0).TownNo, towns, code, addresses);
}

// Opens the files and reads the entry count once for the whole batch. onResult runs in input order
// and gets a list that is reused, so it must copy what it keeps. A malformed code throws and ends
// the batch after the earlier results have been delivered.
void GetAddressesByZips(const std::vector<std::string>& codeTexts,
                        const std::function<void(std::size_t, const TArrayOfString&)>& onResult)
{
    if (codeTexts.empty()) return;
    if (!townFileExists()) {
        for (std::size_t i = 0; i < codeTexts.size(); ++i) onResult(i, {});
        return;
    }
    const TownFile towns(fs::path(DataDir) / kTownFile);
    const IndexFile index(fs::path(DataDir) / kZipIndexFile);
    const std::int32_t count = index.read(0).TownNo;
    Probes probes(index, true);
    TArrayOfString addresses;
    for (std::size_t i = 0; i < codeTexts.size(); ++i) {
        addresses.clear();
        addressesOf(index, probes, count, towns, StrToInt(codeTexts[i]), addresses);
        onResult(i, addresses);
    }
}

// --- Free-text scan ----------------------------------------------------------

void ScanTowns(const std::vector<TPrefectureRec>& prefectures, std::string_view text,
               const std::function<void(std::string_view hitLine)>& onHit)
{
    const RecordFile<TCityRec> cityFile(fs::path(DataDir) / kCityFile);
    const RecordFile<TTownRec> townFile(fs::path(DataDir) / kTownFile);
    std::vector<TCityRec> cities;
    std::vector<TTownRec> towns;
    // The city name is copied in once per city and each town name is then written behind it, which
    // avoids building a string for every town.
    char joined[80 + 60];
    std::string line;
    for (const TPrefectureRec& pref : prefectures) {
        cityFile.readRun(pref.FirstCity, pref.CityCount, cities);
        for (const TCityRec& c : cities) {
            townFile.readRun(c.FirstTown, c.TownCount, towns);
            const std::string_view cityName = c.Name.view();
            std::memcpy(joined, cityName.data(), cityName.size());
            for (const TTownRec& t : towns) {
                const std::string_view townName = t.Name.view();
                std::memcpy(joined + cityName.size(), townName.data(), townName.size());
                // The search covers city and town name together, so a text may run across the
                // join, but not the prefecture name, and not bytes after the first 80. The hit
                // line still shows the full town name.
                const std::string_view h(joined, std::min<std::size_t>(80, cityName.size() + townName.size()));
                if (!contains(h, text)) continue;
                line = FormatZip7(t.Zip);
                line += ',';
                line += t.PrefName.view();
                line += t.CityName.view();
                line += townName;
                // The view is into `line`, which the next hit overwrites; the callback must copy
                // what it keeps.
                onHit(line);
            }
        }
    }
}

std::vector<std::string> ScanTowns(const std::vector<TPrefectureRec>& prefectures, std::string_view text)
{
    std::vector<std::string> hits;
    ScanTowns(prefectures, text, [&](std::string_view line) { hits.emplace_back(line); });
    return hits;
}

// --- Display helpers ---------------------------------------------------------------

namespace {

// Copy(s, index, count) with 1-based index, clamped as the classic string routine does.
std::string copyOf(const std::string& s, std::int64_t index, std::int64_t count)
{
    if (index < 1) index = 1;
    if (count <= 0 || index > static_cast<std::int64_t>(s.size())) return {};
    return s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

} // namespace

// Counts from the end of the text: 600001 becomes 00600001, whose last seven digits give 060-0001.
// The two zeros are enough for codes of five digits or more.
std::string FormatZipCode(std::int32_t zip)
{
    const std::string s = "00" + std::to_string(zip);
    const auto n = static_cast<std::int64_t>(s.size());
    return copyOf(s, n - 6, 3) + "-" + copyOf(s, n - 3, 4);
}

std::string FormatZip7(std::int32_t zip)
{
    // Widened first, because the smallest 32-bit value has no positive counterpart in 32 bits.
    const std::int64_t v = zip;
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (digits.size() < 7) digits.insert(0, 7 - digits.size(), '0');
    return v < 0 ? "-" + digits : digits;
}

// The first comma divides code and address: 0600001,X gives 060-0001 and X. Without a comma the
// whole line is the address and the code is a bare hyphen.
void SplitHitLine(std::string_view line, std::string& zipWithHyphen, std::string& address)
{
    const std::size_t comma = line.find(',');
    const std::string code(comma == std::string_view::npos ? std::string_view() : line.substr(0, comma));
    address.assign(comma == std::string_view::npos ? line : line.substr(comma + 1));
    zipWithHyphen = copyOf(code, 1, 3) + "-" + copyOf(code, 4, 4);
}

// Starts behind `current`, or at the first item when it is negative, and does not wrap round, so a
// caller repeats the search by passing the last result back in.
int FindNextContaining(const std::vector<std::string>& items, int current, std::string_view text)
{
    if (text.empty()) return -1;
    for (std::size_t i = current < 0 ? 0 : static_cast<std::size_t>(current) + 1; i < items.size(); ++i)
        if (contains(items[i], text)) return static_cast<int>(i);
    return -1;
}

// Returns the first town, from index 1 on, whose reading is not below the letter, so the readings
// must be in ascending order. The town found need not start with the letter: if none does, it is
// the next one after it, or -1 at the end.
int KanaJumpIndex(const std::vector<TTownRec>& towns, std::string_view letter)
{
    if (towns.empty()) return -1;
    static const std::string rows = *Utf8ToCp932("アカサタナハマヤラワ");
    static const std::string halfRows = *Utf8ToCp932("ｱｶｻﾀﾅﾊﾏﾔﾗﾜ");

    std::string target;
    std::size_t prefix = 2;
    // The first reading decides: half-width kana (single bytes) or full-width.
    if (!isLeadByte(static_cast<unsigned char>(towns[0].Kana.text[0]))) {
        const std::size_t pos = letter.empty() ? std::string::npos : rows.find(letter);
        if (pos == std::string::npos) return -1;
        // A letter takes two bytes in rows and one in halfRows. サ is at byte 4, so (4 + 1) / 2 =
        // 2.5 is rounded up to row 3, which is byte 2 of halfRows.
        const int row = RoundUp(static_cast<double>(pos + 1) / 2);
        target = halfRows.substr(static_cast<std::size_t>(row - 1), 1);
        prefix = 1;
    } else {
        target = letter;
    }
    for (std::size_t i = 1; i < towns.size(); ++i) {
        const std::string_view head = cut(towns[i].Kana.view(), prefix);
        // Compared as unsigned bytes, because kana bytes are above 0x7F and would sort before
        // ASCII where char is signed.
        if (std::lexicographical_compare(head.begin(), head.end(), target.begin(), target.end(),
                                         [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); }))
            continue;
        return static_cast<int>(i);
    }
    return -1;
}
