// Every name the program writes into a data folder, in one place. Nothing
// else in a data folder is the program's: the repair and the clean-up touch
// only these names.
#pragma once

#include <array>
#include <span>
#include <string_view>

// --- The national set ----------------------------------------------------------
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
// The towns' whole readings (FullReadings.h) and whole names (WholeNames.h),
// members of the set beside the four.
inline constexpr const char* kFullReadingsFile = "readings.dat";
inline constexpr const char* kWholeNamesFile = "names.dat";

// --- The office set (OfficeList.h) ------------------------------------------------
inline constexpr const char* kOfficeFile = "office.dat";
inline constexpr const char* kOfficeIndexFile = "officeindex.dat";
inline constexpr std::array<const char*, 2> kOfficeFiles { kOfficeFile, kOfficeIndexFile };

// --- Settings (SettingsNames.h) -----------------------------------------------------
inline constexpr const char* kSettingsFile = "kivona.ini";

// --- The online update ---------------------------------------------------------------
// The downloads, each replaced only by a whole new one. While one is under way
// it is written as a temporary file named like any replacement (below).
inline constexpr const char* kArchiveFileName = "ken_all.lzh";
inline constexpr const char* kOfficeArchiveFileName = "jigyosyo.zip";
// A scratch folder of an extraction: this prefix and six letters or digits.
inline constexpr std::string_view kScratchPrefix = ".kivona-list.";

// --- Replacing files, all or none (DataSet.h, ReplacementFile.h) ----------------------
// A file being written is "." + its name + "." + six letters or digits; a file
// replaced by an import is kept as "." + its name + kBackupSuffix until the
// import is over; a journal says which set is being replaced.
namespace storedetail {

inline constexpr const char* kBackupSuffix = ".kivona-backup";

// Files replaced together, all or none, with a journal of their own. Another
// set (an office list, say) gets its own FileSet with its own journal name.
struct FileSet {
    const char* journal;
    // In the order they are renamed into place.
    std::span<const char* const> members;
};

inline constexpr const char* kJournalFile = ".kivona-import.journal";
// The data set: its own file first, then the four data files, the full
// readings and the whole names.
inline constexpr std::array<const char*, 7> kDataSetMembers { kSetInfoFile, kPrefectureFile, kCityFile, kTownFile,
    kZipIndexFile, kFullReadingsFile, kWholeNamesFile };
inline constexpr FileSet kDataSet { kJournalFile, kDataSetMembers };

// The office list's two files: a set of their own, replaced apart from the
// data set.
inline constexpr const char* kOfficeJournalFile = ".kivona-office.journal";
inline constexpr FileSet kOfficeSet { kOfficeJournalFile, kOfficeFiles };

} // namespace storedetail
