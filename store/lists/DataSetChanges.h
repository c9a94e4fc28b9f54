// What an update changed: the set in a data folder summed up before the import
// replaces it, and compared with the new one afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Every town of a set as its code and address (prefecture, city and town
// joined, code page 932), sorted by code, then address.
struct DataSetSummary {
    struct Town {
        std::int32_t zip;
        std::string address;
        auto operator<=>(const Town&) const = default;
    };
    std::vector<Town> towns;
    std::int64_t prefectures = 0, cities = 0;
    bool present = false; // false when the folder held no readable set
};

// Never throws for a missing or damaged set: there is then nothing to compare
// against, and the update itself must not fail for it.
DataSetSummary SummarizeDataSet(const std::filesystem::path& folder);

struct DataSetChanges {
    // Codes in the new set only, and in the old set only, each with its first address.
    std::vector<DataSetSummary::Town> added, removed;
    // A code kept whose address changed; old and new side by side.
    struct Renamed {
        std::int32_t zip;
        std::string before, after;
    };
    std::vector<Renamed> renamed;
    // The sizes of both sets: a list that drops towns of a code that stays, or
    // that groups the same towns differently, shows here.
    struct Counts {
        std::int64_t prefectures = 0, cities = 0, towns = 0;
        bool operator==(const Counts&) const = default;
    };
    Counts before, after;
    bool comparable = false; // both sets were there
};

// A code's addresses that left and came are paired in order as renamed towns;
// the ones left over from a code that has more or fewer towns are not reported.
DataSetChanges CompareDataSets(const DataSetSummary& before, const DataSetSummary& after);

// For the user (UTF-8): the counts, and the first `shown` of each kind.
std::string DescribeDataSetChanges(const DataSetChanges& changes, std::size_t shown = 5);

// The set in a folder held open when made, before an import replaces it (its
// files stay readable after the import renames new ones over them); then what
// the import changed, for the user (UTF-8), as CompareDataSets and
// DescribeDataSetChanges say it. The two sets' indexes are walked together and
// only the codes whose towns differ are read as text.
class SetChangeReport {
public:
    explicit SetChangeReport(std::filesystem::path folder);
    ~SetChangeReport();
    SetChangeReport(const SetChangeReport&) = delete;
    SetChangeReport& operator=(const SetChangeReport&) = delete;
    // Empty when there was no set before (a first import has nothing to compare).
    std::string afterImport() const;

private:
    struct Before;
    std::filesystem::path folder;
    std::unique_ptr<Before> before;
};

struct DataSetInfo;

// 124825 as "124,825".
std::string GroupedNumber(std::int64_t n);
// The set's date and towns as the About box shows them: "2026年11月28日
// (124,825件)", the date "日付不明" when the set does not say (UTF-8).
std::string DataSetDateAndTowns(const DataSetInfo& info);
