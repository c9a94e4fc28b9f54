// What the set in a data folder is: whole, described by its own file, or
// left half-replaced by a killed import, and its repair.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Throws StoreError unless the four files in `folder` come from one import:
// each must be the file that the set's own file (dataset.info) names, by its
// size and hash, and the summary records, the prefectures' runs of cities,
// the cities' runs of towns and the index's length must agree. A set without
// its own file (made by an older version) gets the second check alone. The
// message names the mismatch and says that a new import repairs it; an empty
// prefecture.dat says that there is no data yet. Only a check: an unfinished
// replacement is reported, not repaired.
void CheckDataSet(const std::filesystem::path& folder);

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

// The folder that GetAddressesByZip and FindZipEntries name, with a trailing
// separator; set once by the start routine. No program code reads it: the
// windows and the tool are handed their folder and open it (OpenSet.h).
extern std::string DataDir;
// Sets DataDir to `folder`, adding the trailing separator when it lacks one.
void SetDataDir(const std::filesystem::path& folder);
