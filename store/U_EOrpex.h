// The postal data store: the four fixed-record data files, the importer that
// writes them from KEN_ALL.CSV, the lookup by code and the free-text scan.
//
// All text here is code page 932 bytes, exactly as in the national list.
// Conversion to Unicode happens only where text meets a screen or a terminal
// (see Cp932.h). Error messages (StoreError::what) are UTF-8 Japanese.
#pragma once

#include "KivonaError.h"

#include <array>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the data files are little-endian and read by plain copies");

// A file, record or code problem. The message is meant for the user.
class StoreError : public KivonaError {
public:
    using KivonaError::KivonaError;
};

// The set was imported again between two reads of one operation (the
// prefectures chosen, then the scan); trying again reads the new set.
class SetChangedError : public StoreError {
public:
    using StoreError::StoreError;
};

#pragma pack(push, 1)

// Length byte followed by N bytes; only the first `len` bytes are the value.
template <std::size_t N> struct ShortText {
    std::uint8_t len;
    char text[N];

    // A damaged length byte above N is read as N.
    std::string_view view() const { return { text, len < N ? len : N }; }
    std::string str() const { return std::string(view()); }
    // Cuts by bytes (a double-byte character may be split) and pads with spaces.
    void assign(std::string_view value);
};

struct TPrefectureRec {
    std::uint8_t Code;
    ShortText<8> Name;
    std::uint8_t Reserved[2];
    std::int32_t FirstCity;
    std::int32_t CityCount;
};

struct TCityRec {
    std::int32_t Code;
    ShortText<20> Kana;
    ShortText<20> Name;
    std::uint8_t Reserved[2];
    std::int32_t FirstTown;
    std::int32_t TownCount;
};

struct TTownRec {
    std::int32_t No;
    ShortText<20> Kana;
    ShortText<60> Name;
    ShortText<8> PrefName;
    ShortText<20> CityName;
    std::int32_t Zip;
};

struct TZipIndexRec {
    std::int32_t Zip;
    std::int32_t TownNo;
};

#pragma pack(pop)

static_assert(sizeof(TPrefectureRec) == 20);
static_assert(offsetof(TPrefectureRec, Name) == 1);
static_assert(offsetof(TPrefectureRec, FirstCity) == 12);
static_assert(offsetof(TPrefectureRec, CityCount) == 16);

static_assert(sizeof(TCityRec) == 56);
static_assert(offsetof(TCityRec, Kana) == 4);
static_assert(offsetof(TCityRec, Name) == 25);
static_assert(offsetof(TCityRec, FirstTown) == 48);
static_assert(offsetof(TCityRec, TownCount) == 52);

static_assert(sizeof(TTownRec) == 120);
static_assert(offsetof(TTownRec, Kana) == 4);
static_assert(offsetof(TTownRec, Name) == 25);
static_assert(offsetof(TTownRec, PrefName) == 86);
static_assert(offsetof(TTownRec, CityName) == 95);
static_assert(offsetof(TTownRec, Zip) == 116);

static_assert(sizeof(TZipIndexRec) == 8);
static_assert(offsetof(TZipIndexRec, TownNo) == 4);

using TArrayOfString = std::vector<std::string>;

inline constexpr const char* kPrefectureFile = "prefecture.dat";
inline constexpr const char* kCityFile = "city.dat";
inline constexpr const char* kTownFile = "town.dat";
inline constexpr const char* kZipIndexFile = "zipindex.dat";
// The four as one set, in the order the importer puts them in place.
inline constexpr std::array<const char*, 4> kDataFiles { kPrefectureFile, kCityFile, kTownFile, kZipIndexFile };
// The set's own small file, replaced with the four (and put in place before
// them): a fresh import id, the size and hash of each data file, the list's
// date and the counts. A set made before it existed has none and still reads.
inline constexpr const char* kSetInfoFile = "dataset.info";

// The folder that GetAddressesByZip and FindZipEntries name, with a trailing
// separator; set once by the start routine. No program code reads it: the
// windows and the tool are handed their folder and open it (OpenSet.h).
extern std::string DataDir;
// Sets DataDir to `folder`, adding the trailing separator when it lacks one.
void SetDataDir(const std::filesystem::path& folder);

// --- Reading the data files -------------------------------------------------
// Each call opens the file, reads, and closes it again. A run that does not lie
// inside the file, a negative count, a file that is not a whole number of
// records or that is not a regular file (a FIFO, a device, a folder) throws
// StoreError; nothing is allocated before the run is checked.

std::vector<TPrefectureRec> ReadPrefectures(const std::filesystem::path& file);
std::vector<TCityRec> ReadCities(const std::filesystem::path& file, std::int32_t first, std::int32_t count);
std::vector<TTownRec> ReadTowns(const std::filesystem::path& file, std::int32_t first, std::int32_t count);
TTownRec ReadTown(const std::filesystem::path& file, std::int32_t number);

// --- The four files as one set ------------------------------------------------

// Throws StoreError unless the four files in `folder` come from one import:
// each must be the file that the set's own file (dataset.info) names, by its
// size and hash, and the summary records, the prefectures' runs of cities,
// the cities' runs of towns and the index's length must agree. A set without
// its own file (made by an older version) gets the second check alone. The
// message names the mismatch and says that a new import repairs it; an empty
// prefecture.dat says that there is no data yet. Only a check: an unfinished
// replacement is reported, not repaired.
void CheckDataSet(const std::filesystem::path& folder);

// Every reader below (these, the lookup by code, the scans, ReadDataSetInfo)
// takes its records from one checked view of the set: an unfinished
// replacement left by a killed import is repaired first (or the read refused
// when it cannot be), one that is running is waited for a few seconds, and the
// files stay open from the check to the last record read.
//
// Records read from a set that agrees: the prefectures after CheckDataSet; the
// cities (the window's city list) once prefecture.dat and city.dat agree, so a
// missing town.dat shows only when a city is chosen; the towns (the window's
// town list) after CheckDataSet. The window reads prefecture.dat alone at its
// start, so that a damaged city.dat shows at the first click, not at start.
std::vector<TPrefectureRec> ReadPrefecturesIn(const std::filesystem::path& folder);
std::vector<TCityRec> ReadCitiesIn(const std::filesystem::path& folder, const TPrefectureRec& prefecture);
std::vector<TTownRec> ReadTownsIn(const std::filesystem::path& folder, const TCityRec& city);

// What the set in a folder holds, from its own file.
struct DataSetInfo {
    // The list's date: the time of the KEN_ALL.CSV member when the list came
    // from an archive, else of the list file, as a date where it was imported.
    // nullopt for a set made before the program recorded it (「日付不明」).
    std::optional<std::chrono::year_month_day> listDate;
    std::int64_t prefectures = 0;
    std::int64_t cities = 0;
    std::int64_t towns = 0;
    // New for every import (32 hex digits); empty for a set without its own file.
    std::string importId;
};

// The date and counts of the set in `folder`, read through the same checked
// view as every lookup (an unfinished replacement is repaired first, a running
// one waited for). The counts come from the set's own file, or from the data
// files for a set that has none. Throws StoreError when there is no complete
// set: no data yet, a damaged or mixed one, an import that cannot be repaired.
DataSetInfo ReadDataSetInfo(const std::filesystem::path& folder);
// "2026年11月28日", or "日付不明" when the set does not say (UTF-8).
std::string ListDateText(const DataSetInfo& info);

// True when `folder` holds the journal of an import that is running or was
// killed halfway: its data files may be missing or mixed for now, and the next
// reader or import puts them right. The journal and the backups are data.
bool ImportPending(const std::filesystem::path& folder);

// Repairs what an import killed in the middle (a crash, a power cut, a signal)
// left in `folder`, national set and office set (OfficeList.h) alike: an unfinished
// replacement is undone so the old set is back, the backups of a finished one
// and stale temporary files are removed. Only names that this program makes are
// touched. True when anything was repaired; false when there was nothing to do,
// the folder does not exist or an import is running in it. Throws StoreError
// when a leftover cannot be handled. The importers do the same at their start;
// the window calls it at its start.
bool RecoverDataSet(const std::filesystem::path& folder);

// --- The importer ------------------------------------------------------------

// Converts KEN_ALL.CSV into the four data files in outFolder. The new files are
// written under temporary names and replace the old ones, all four or none,
// only when the whole run has succeeded; on failure the old files are
// untouched, no temporary file is left, `reason` (when given) says why, and the
// result is false. Leftovers of a killed earlier run are repaired first
// (RecoverDataSet); another import running in the same folder is a failure.
// The set's own file (dataset.info) is written with the four and records
// `listTime` (seconds since 1970) as the list's date, or the list file's
// modification time when it is not given.
bool ImportKenAll(const std::filesystem::path& csvPath, const std::filesystem::path& outFolder,
    std::string* reason = nullptr, std::optional<std::int64_t> listTime = std::nullopt);

// The sort order of zipindex.dat: the code of a minus that of b.
int CompareZipEntry(const TZipIndexRec& a, const TZipIndexRec& b);

// The comma rules of the national list: at most the first `maxFields` fields.
std::vector<std::string> SplitCsvLine(std::string_view line, std::size_t maxFields = 15);

// --- Lookup by code ------------------------------------------------------------
// town.dat and zipindex.dat are checked against each other (the index's length
// against the number of towns, every town read against its index entry); a
// pair that does not agree throws StoreError rather than give wrong addresses.

// A decimal integer in the signed 32-bit range (optional sign, digits only);
// anything else throws StoreError naming the text. The lookup reads a typed
// code with it; the importer reads the list's numbers.
std::int32_t StrToInt(std::string_view text);
// The message StrToInt throws, for a text given as UTF-8: the window says it of
// a typed code that code page 932 cannot even hold.
std::string NotAnIntegerMessage(std::string_view utf8Text);

// Appends the index entries with `code` to `list`; 0 when found, 1 when not.
// Reads DataDir.
int FindZipEntries(std::int32_t code, std::vector<TZipIndexRec>& list);

// The addresses (prefecture + city [+ town]) of a code typed as digits, one
// per town: a town's whole name where the set keeps it (WholeNames.h), the
// records that only continue a name passed over. Empty when DataDir has no
// town.dat. A text that is not a decimal integer throws.
void GetAddressesByZip(std::string_view codeText, TArrayOfString& addresses);

// The same for many codes in one operation over the set in `folder` (the two
// files are opened once): onResult(i, addresses of codeTexts[i]) in order. A
// bad code throws after the results before it have been handed out.
void GetAddressesByZips(const std::filesystem::path& folder, const std::vector<std::string>& codeTexts,
    const std::function<void(std::size_t, const TArrayOfString&)>& onResult);
// The same over DataDir.
void GetAddressesByZips(
    const std::vector<std::string>& codeTexts, const std::function<void(std::size_t, const TArrayOfString&)>& onResult);

// --- Free-text search ------------------------------------------------------------

// What the window and the tool search for: `text` (code page 932) in the
// towns of `prefectures` (in the order given), exact or loose.
struct SearchOptions {
    std::string text;
    std::vector<TPrefectureRec> prefectures;
    bool loose = false;
};

// Hit lines ("0000000," + prefecture + city + town) from the set in `folder`
// (checked with CheckDataSet first), prefecture by prefecture, then in file
// order; one per town, with its whole name (WholeNames.h). Exact: every town
// whose city name followed by town name contains the text byte-wise. Loose: a
// town is also a hit when the text, folded (see TextFold.h), is contained in
// its city name followed by its town name, or in its city reading followed by
// its town reading, both folded the same way. A text that starts with the name
// of a prefecture searched is also searched without it, in that prefecture
// (東京都渋谷区 as 渋谷区 in 東京都). A text that reads as a postal code
// (ReadWrittenCode: 1000001, 100-0001, 〒, full-width digits) lists the towns
// with that code instead. An empty text, or one that folds to nothing, finds
// nothing.
void SearchTowns(const std::filesystem::path& folder, const SearchOptions& options,
    const std::function<void(std::string_view hitLine)>& onHit);
// The same, collecting the hit lines.
std::vector<std::string> SearchTowns(const std::filesystem::path& folder, const SearchOptions& options);
// The same over a set already open (OpenSet.h), as one operation reads it.
class OpenSet;
void SearchTowns(
    const OpenSet& set, const SearchOptions& options, const std::function<void(std::string_view hitLine)>& onHit);
std::vector<std::string> SearchTowns(const OpenSet& set, const SearchOptions& options);

// --- Display helpers shared by the windows and the tool ----------------------

// "062-0931": seven digits with leading zeros, split three and four. A stored
// code outside 0 … 9999999 is a damaged record: StoreError.
std::string FormatZipCode(std::int32_t zip);
// "0620931": the code of a hit line; the same range.
std::string FormatZip7(std::int32_t zip);
// Splits a hit line at its first comma into "062-0931" and the address.
void SplitHitLine(std::string_view line, std::string& zipWithHyphen, std::string& address);

// Index of the first item after `current` (or from 0 when current < 0) whose
// text contains `text`, byte-wise; -1 when none does or the text is empty.
int FindNextContaining(const std::vector<std::string>& items, int current, std::string_view text);

// The kana jump: the first town after the first whose reading starts at or
// after the row of `letter` (a full-width katakana of "アカサタナハマヤラワ",
// code page 932); -1 when none does or the list is empty.
int KanaJumpIndex(const std::vector<TTownRec>& towns, std::string_view letter);
