// The postal data store: the four fixed-record data files, the importer that
// writes them from KEN_ALL.CSV, the lookup by code and the free-text scan.
//
// All text here is code page 932 bytes, exactly as in the national list.
// Conversion to Unicode happens only where text meets a screen or a terminal
// (see Cp932.h). Error messages (StoreError::what) are UTF-8 Japanese.
#pragma once

#include "base/StoreError.h"
#include "files/DataFolderNames.h"
#include "files/DataSetState.h"
#include "files/Records.h"
#include "text/CodeText.h"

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

// The date and counts of the set in `folder`, read through the same checked
// view as every lookup (an unfinished replacement is repaired first, a running
// one waited for). The counts come from the set's own file, or from the data
// files for a set that has none. Throws StoreError when there is no complete
// set: no data yet, a damaged or mixed one, an import that cannot be repaired.
DataSetInfo ReadDataSetInfo(const std::filesystem::path& folder);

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

// --- Lookup by code ------------------------------------------------------------
// town.dat and zipindex.dat are checked against each other (the index's length
// against the number of towns, every town read against its index entry); a
// pair that does not agree throws StoreError rather than give wrong addresses.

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

// The kana jump: the first town after the first whose reading starts at or
// after the row of `letter` (a full-width katakana of "アカサタナハマヤラワ",
// code page 932); -1 when none does or the list is empty.
int KanaJumpIndex(const std::vector<TTownRec>& towns, std::string_view letter);
