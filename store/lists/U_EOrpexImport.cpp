// The national list importer: KEN_ALL.CSV into the four data files.
#include "U_EOrpex.h"

#include "base/Hash64.h"
#include "files/DataSet.h"
#include "files/FullReadings.h"
#include "files/ReplacementFile.h"
#include "files/StoreFiles.h"
#include "files/WholeNames.h"
#include "lists/ListFiles.h"
#include "text/Cp932.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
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

bool isBlank(unsigned char c)
{
    return c >= 0x01 && c <= 0x20;
}

// Splits into fields[0..], reusing their storage; returns the field count
// (at most maxFields: later fields are parsed only to find their end).
// A line known to be code page 932 throughout (`whole`) is scanned byte by
// byte: its trail bytes (0x40 and up) are never a quote, a comma or a blank.
template <typename Fields>
std::size_t splitInto(std::string_view line, Fields& fields, std::size_t maxFields, bool whole = false)
{
    // The line is read as a zero-terminated string: a NUL byte ends it.
    if (const auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);

    std::size_t count = 0;
    std::string overflow;
    auto next = [&]() -> std::string& {
        const std::size_t i = count++;
        if (i >= maxFields) return overflow;
        if constexpr (requires { fields.resize(0); })
            if (fields.size() <= i) fields.resize(i + 1);
        return fields[i];
    };
    const std::size_t n = line.size();
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
    auto step = [&](std::size_t i) -> std::size_t { return !whole && IsCp932LeadByte(at(i)) && i + 1 < n ? 2 : 1; };

    std::size_t p = 0;
    while (p < n && isBlank(at(p)))
        ++p;
    while (p < n) {
        std::string& value = next();
        value.clear();
        if (line[p] == '"') {
            // Runs to the next quote that is not doubled; an unclosed quote takes
            // the rest. Stepped character by character (a quote after a lead
            // byte belongs to the character), or quote to quote in a whole
            // line; copied a run at a time.
            std::size_t run = ++p;
            bool closed = false;
            while (p < n) {
                if (whole) {
                    const std::size_t quote = line.find('"', p);
                    p = quote == std::string_view::npos ? n : quote;
                    if (p == n) break;
                }
                if (line[p] == '"') {
                    value.append(line.data() + run, p - run);
                    ++p;
                    if (p < n && line[p] == '"') {
                        value += '"';
                        run = ++p;
                        continue;
                    }
                    closed = true;
                    break;
                }
                p += step(p);
            }
            if (!closed) value.append(line.data() + run, p - run);
        } else {
            const std::size_t start = p;
            while (p < n && line[p] != ',' && at(p) > 0x20)
                p += step(p);
            value.assign(line.data() + start, p - start);
        }
        while (p < n && isBlank(at(p)))
            ++p;
        if (p < n && line[p] == ',') {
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

bool hasNonAscii(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool isDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A field's text in a message: UTF-8, and short.
std::string shown(std::string_view value)
{
    return Cp932ToUtf8(value.substr(0, 24)) + (value.size() > 24 ? "…" : "");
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
    return static_cast<int>(
        std::clamp<std::int64_t>(d, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// --- The importer ----------------------------------------------------------------

namespace {

class Importer {
public:
    Importer(const fs::path& csvPath, const fs::path& outFolder, std::optional<std::int64_t> listTime)
        : input(csvPath, File::Kind::List)
        , lock(outFolder)
        , repaired(RepairDataFolder(outFolder))
        , listTime(listTime ? *listTime : modificationTime(input))
        , setInfo(outFolder, kSetInfoFile)
        , prefecture(outFolder, kPrefectureFile)
        , city(outFolder, kCityFile)
        , town(outFolder, kTownFile)
        , zipindex(outFolder, kZipIndexFile)
        , fullReadings(outFolder, kFullReadingsFile)
        , wholeNames(outFolder, kWholeNamesFile)
        , folder(outFolder)
    {
    }

    void run()
    {
        // The national list's lines are about a hundred bytes; a list of more
        // grows the index as it goes.
        index.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(fileSize(input) / 96, 0, 1 << 20)));
        ForEachListLine(input, [this](std::string_view line, std::int64_t number, bool ended) {
            lineNo = number;
            readLine(toCp932(line), ended);
        });
        finishRun();
    }

private:
    // The list as code page 932. The authority also publishes it in UTF-8
    // (utf_ken_all.csv): a list whose first line with other than ASCII text is
    // UTF-8 (or that starts with a byte order mark) is read as UTF-8 to the end.
    std::string_view toCp932(std::string_view line)
    {
        if (lineNo == 1 && line.starts_with("\xEF\xBB\xBF")) {
            line.remove_prefix(3);
            encoding = Encoding::Utf8;
        }
        if (encoding == Encoding::Unknown && hasNonAscii(line))
            encoding = IsUtf8(line) ? Encoding::Utf8 : Encoding::Cp932;
        if (encoding == Encoding::Utf8) {
            converted = Utf8ListLineToCp932(line);
            return converted;
        }
        if (const std::size_t bad = FirstNonCp932(line); bad != std::string_view::npos)
            throw StoreError(
                std::to_string(bad + 1) + " バイト目にシフト JIS（コードページ 932）の文字ではないバイトがあります。");
        return line;
    }

    // The form of a row: a list of any other kind, or one a spreadsheet has
    // changed beyond repair, is refused before anything is replaced.
    void checkRow(std::size_t count, bool ended)
    {
        if (!ended && (count < F.size() || F.back().empty()))
            throw StoreError("行の途中で切れています（最後の行に改行がなく、項目が " + std::to_string(F.size())
                + " 個そろっていません）。一覧ファイルが最後まで保存されているか確かめてください。");
        std::string& muni = F[0];
        // A spreadsheet saves 01101 as 1101: the same number, its width restored.
        if (muni.size() == 4 && isDigits(muni)) muni.insert(0, 1, '0');
        if (muni.size() != 5 || !isDigits(muni))
            throw StoreError(
                "1 番目の項目（全国地方公共団体コード）「" + shown(muni) + "」が 5 桁の数字ではありません。");
        const int pref = (muni[0] - '0') * 10 + (muni[1] - '0');
        if (pref < 1 || pref > 47)
            throw StoreError("全国地方公共団体コード「" + muni + "」の都道府県コード " + muni.substr(0, 2)
                + " が 01 から 47 の間にありません。");
        // Codes that start with zeros lose them in a spreadsheet too; the number stays.
        if (F[2].size() > 7 || !isDigits(F[2]))
            throw StoreError("3 番目の項目（郵便番号）「" + shown(F[2]) + "」が 7 桁の数字ではありません。");
    }

    void readLine(std::string_view line, bool ended)
    {
        // Positions past a short line keep the previous line's values; a blank
        // line repeats the previous row.
        // toCp932 has made sure of the code page.
        const std::size_t count = splitInto(line, F, F.size(), true);
        if (count > 0) checkRow(count, ended);
        const std::string& muni = F[0];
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
        name.assign(carry);
        name.append(F[8]);
        if (name.size() > 60) name.resize(60);
        const std::string_view townName = F[8];
        if (townName.find(kOpen) != std::string_view::npos && townName.find(kClose) == std::string_view::npos) {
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
        // Readings the records cut, kept whole in the set's own readings file.
        if (F[5].size() > sizeof rec.Kana.text) readings.add('T', townNo, F[5]);
        wholeName(rec, muni);
        ++townNo;

        if (muni != prevCity) {
            pendingCities.push_back(currentCity);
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
        if (F[4].size() > sizeof currentCity.Kana.text && currentCity.Code != lastLongCity) {
            readings.add('C', currentCity.Code, F[4]);
            lastLongCity = currentCity.Code;
        }
        currentCity.Name.assign(F[7]);
        currentCity.FirstTown = cityFirstTown;
        currentCity.TownCount = townsInCity;

        const std::string pref = muni.substr(0, 2);
        if (pref != prevPref) {
            prefecture.append(currentPref);
            ++prefectureCount;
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

    // The whole name of each town, for the names file: a line that leaves a
    // bracket open is continued by the lines after it with the same code and
    // municipality, up to the line that closes it (the list writes a long
    // name so). The records keep the pieces, as the layout has them.
    void wholeName(const TTownRec& rec, const std::string& muni)
    {
        const std::string_view piece = F[8];
        const bool continues = group.depth > 0 && rec.Zip == group.zip && muni == group.muni
            && group.records < kMaxGroupRecords && group.name.size() + piece.size() <= kMaxNameBytes;
        if (continues) {
            group.name += piece;
            group.reading += F[5];
            ++group.records;
        } else {
            finishName();
            group.first = rec.No;
            group.records = 1;
            group.zip = rec.Zip;
            group.muni = muni;
            group.name.assign(piece);
            group.reading.assign(F[5]);
            group.recordName.assign(rec.Name.view());
            group.depth = 0;
        }
        group.depth += brackets(piece);
        if (group.depth <= 0) finishName();
    }

    void finishName()
    {
        if (group.records == 0) return;
        // A name of one line needs keeping only when its record does not hold it.
        if (group.records > 1)
            names.add(group.first, group.records, group.name, group.reading);
        else if (group.name != group.recordName)
            names.add(group.first, 1, group.name, {});
        group.records = 0;
        group.depth = 0;
    }

    // Brackets opened minus brackets closed, character by character.
    static int brackets(std::string_view text)
    {
        int depth = 0;
        for (std::size_t i = 0; i < text.size();) {
            const std::string_view c = text.substr(i, IsCp932LeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1);
            if (c == kOpen) ++depth;
            if (c == kClose) --depth;
            i += c.size();
        }
        return depth;
    }

    void finishRun()
    {
        finishName();
        pendingCities.push_back(currentCity);
        prefecture.append(currentPref);
        ++prefectureCount;

        TCityRec summary {};
        summary.FirstTown = townNo;
        summary.TownCount = cityTotal;
        city.append(summary);
        for (const TCityRec& c : pendingCities)
            city.append(c);

        zipindex.append(TZipIndexRec { 0, townNo });
        sortByCode(index);
        for (const TZipIndexRec& e : index)
            zipindex.append(e);

        PendingFile* files[] = { &prefecture, &city, &town, &zipindex };
        SetInfoRecord info;
        info.importId = NewImportId();
        info.listTime = listTime;
        info.listDate = localDate(listTime);
        info.prefectures = prefectureCount;
        info.cities = cityTotal;
        info.towns = townNo;
        for (PendingFile* f : files) {
            f->finish();
            info.members.push_back(f->identity());
        }
        fullReadings.appendBytes(readings.bytes());
        fullReadings.finish();
        info.members.push_back(fullReadings.identity());
        wholeNames.appendBytes(names.bytes());
        wholeNames.finish();
        info.members.push_back(wholeNames.identity());
        setInfo.appendBytes(FormatSetInfo(info));
        setInfo.finish();
        ReplacementFile* replacements[] = { &setInfo.replacement(), &prefecture.replacement(), &city.replacement(),
            &town.replacement(), &zipindex.replacement(), &fullReadings.replacement(), &wholeNames.replacement() };
        ReplaceFileSet(folder, kDataSet, replacements);
        RecordChangeTimes(folder, info, setInfo.replacement().finishedStatus());
    }

    // By code, equal codes in list order (the entries come in list order).
    // A code has at most seven digits, so three byte-wide passes of a stable
    // counting sort order them.
    static void sortByCode(std::vector<TZipIndexRec>& entries)
    {
        static_assert(9999999 < (1 << 24));
        std::vector<TZipIndexRec> other(entries.size());
        for (int shift = 0; shift < 24; shift += 8) {
            std::array<std::size_t, 257> start {};
            for (const TZipIndexRec& e : entries)
                ++start[((static_cast<std::uint32_t>(e.Zip) >> shift) & 0xFF) + 1];
            for (std::size_t k = 1; k < start.size(); ++k)
                start[k] += start[k - 1];
            for (const TZipIndexRec& e : entries)
                other[start[(static_cast<std::uint32_t>(e.Zip) >> shift) & 0xFF]++] = e;
            entries.swap(other);
        }
    }

    static std::int64_t fileSize(const File& file)
    {
        struct stat st { };
        return ::fstat(file.fd, &st) == 0 ? st.st_size : 0;
    }

    static std::int64_t modificationTime(const File& file)
    {
        struct stat st { };
        if (::fstat(file.fd, &st) != 0) return 0;
        return st.st_mtim.tv_sec;
    }

    // The calendar date of a time where the list is imported.
    static std::string localDate(std::int64_t seconds)
    {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm local {};
        if (!::localtime_r(&t, &local)) return {};
        char text[48];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        return text;
    }

    static constexpr std::string_view kOpen = "\x81\x69"; // （
    static constexpr std::string_view kClose = "\x81\x6A"; // ）

    File input;
    // Held for the whole run; leftovers of a killed run are repaired before
    // this run creates its own temporary files.
    FolderLock lock;
    bool repaired;
    std::int64_t listTime;
    PendingFile setInfo, prefecture, city, town, zipindex, fullReadings, wholeNames;
    FullReadingsWriter readings;
    WholeNamesWriter names;
    // The name being read over its lines.
    struct {
        std::int32_t first = 0, records = 0, zip = 0;
        int depth = 0;
        std::string muni, name, reading, recordName;
    } group;
    // More than the national list's longest (nine lines, 594 bytes) needs.
    static constexpr std::int32_t kMaxGroupRecords = 64;
    static constexpr std::size_t kMaxNameBytes = 4096;
    std::int32_t lastLongCity = -1;
    fs::path folder;

    enum class Encoding { Unknown, Cp932, Utf8 };
    Encoding encoding = Encoding::Unknown;
    std::string converted;
    std::array<std::string, 15> F;
    std::int64_t lineNo = 0;
    std::int32_t townNo = 0;
    std::int32_t cityNo = 1;
    std::int32_t cityTotal = 1;
    std::int32_t cityFirstTown = 0;
    std::int32_t townsInCity = 0;
    std::int32_t prefFirstCity = 1;
    std::int32_t citiesInPref = 1;
    std::int64_t prefectureCount = 0;
    std::string prevCity, prevPref, carry, name;
    TCityRec currentCity {};
    TPrefectureRec currentPref {};
    std::vector<TCityRec> pendingCities;
    std::vector<TZipIndexRec> index;
};

} // namespace

bool ImportKenAll(
    const fs::path& csvPath, const fs::path& outFolder, std::string* reason, std::optional<std::int64_t> listTime)
{
    return RunImport(reason, [&] { Importer(csvPath, outFolder, listTime).run(); });
}
