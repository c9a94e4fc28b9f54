// One data set opened once for one operation: the national set (prefectures,
// cities, towns, index, full readings) through the checked view, and the
// office set beside it. Every record of an operation comes from one OpenSet;
// its files stay open while it lives, so an import that replaces them in the
// meantime changes nothing it answers: the next OpenSet sees the new set.
//
// Opening is cheap: the files are opened and checked by their summary
// records and the set's own file; towns are read only where asked for, the
// full readings at the first use of the loose search.
#pragma once

#include "U_EOrpex.h"
#include "offices/OfficeList.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class FullReadingTable;

namespace storedetail {
class CheckedSet;
class CodeLookup;
class OfficeSet;
} // namespace storedetail

// What a search opens: the exact search needs no full readings, so a
// damaged readings.dat does not stop it.
unsigned SearchParts(bool loose);

class OpenSet {
public:
    // What an operation needs of the folder. A lookup by code wants the
    // towns and the index alone, so that a missing city.dat does not stop it;
    // the city list wants prefecture.dat and city.dat alone, so that a
    // missing town.dat shows only when a city is chosen.
    enum Part : unsigned {
        Prefectures = 1,
        Cities = 2,
        Towns = 4,
        Index = 8,
        // The full readings (readings.dat), where the set's own file lists them.
        Readings = 16,
        // The office set, where the folder has one.
        Offices = 32,
        Lookup = Towns | Index | Offices,
        Whole = Prefectures | Cities | Towns | Index | Readings | Offices,
    };

    // Opens `parts` of the set in `folder` as every reader does: an
    // unfinished replacement left by a killed import is repaired first, one
    // that is running is waited for a few seconds. Throws StoreError: a mixed
    // or damaged set, a repair that cannot be done, an import still running.
    // A damaged office set is not thrown here but by the first office asked
    // for, so that the towns still answer.
    explicit OpenSet(const std::filesystem::path& folder, unsigned parts = Whole);
    ~OpenSet();
    OpenSet(const OpenSet&) = delete;
    OpenSet& operator=(const OpenSet&) = delete;

    const std::filesystem::path& folder() const { return dataFolder; }

    // --- The national set ----------------------------------------------------
    // Read when the set was opened (with Prefectures).
    const std::vector<TPrefectureRec>& prefectures() const { return prefectureRecs; }
    // A prefecture's cities (its run in city.dat) and a city's towns.
    std::vector<TCityRec> cities(const TPrefectureRec& prefecture) const;
    std::vector<TTownRec> towns(const TCityRec& city) const;
    std::vector<TTownRec> townRun(std::int32_t first, std::int32_t count) const;
    // Throws SetChangedError unless every one of `prefectures` (read before,
    // from another OpenSet) is a record of this set's prefecture.dat.
    void checkPrefectures(const std::vector<TPrefectureRec>& prefectures) const;

    // The index entries of `code`, in index order; false when there are none.
    bool findEntries(std::int32_t code, std::vector<TZipIndexRec>& entries) const;
    // The lookup's address lines of `code` (prefecture + city [+ town], cut
    // as the lookup by code cuts them), appended in index order; each town
    // is checked against its index entry.
    void addressesOf(std::int32_t code, TArrayOfString& addresses) const;
    // Reads ahead, in file order, what addressesOf will read for `wanted`:
    // worth it for some hundreds of codes or more.
    void readAhead(const std::vector<std::int32_t>& wanted) const;
    // The same for codes as typed, up to the first text that is not a code
    // (which throws in its turn when it is looked up); nothing for fewer than
    // kReadAheadFrom.
    void readAhead(const std::vector<std::string>& codeTexts) const;
    // From this many codes on, a read ahead (the index walked through: 16
    // reads on the national list) costs less than reading code by code.
    static constexpr std::size_t kReadAheadFrom = 256;

    // The readings that the records cut, read at the first call (an empty
    // table for a set made before them).
    const FullReadingTable& fullReadings() const;
    // Whole town names beside the full readings belong here too, read from
    // the same checked view at their first use.

    // The set's date and counts.
    DataSetInfo info() const;
    // The checked view itself, for the store's scans.
    const storedetail::CheckedSet& checked() const { return *set; }

    // --- The office set --------------------------------------------------------
    // Absent, or the count and date of the set opened (throws when it is damaged).
    OfficeSetInfo officeInfo() const;
    // The offices of `code`, in list order.
    std::vector<OfficeRecord> offices(std::int32_t code) const;
    // The loose search over the offices (ScanOfficesLoose).
    void scanOfficesLoose(const std::vector<TPrefectureRec>& prefectures, std::string_view text,
        const std::function<void(std::string_view hitLine)>& onHit) const;

    // True when `other` has the very same files open (an index built from
    // one is still good for the other).
    bool sameFilesAs(const OpenSet& other) const;

private:
    const storedetail::OfficeSet* officeSet() const;

    std::filesystem::path dataFolder;
    std::unique_ptr<storedetail::CheckedSet> set;
    std::vector<TPrefectureRec> prefectureRecs;
    // The index's count and the probes the binary search remembers.
    std::unique_ptr<storedetail::CodeLookup> codes;
    mutable std::unique_ptr<FullReadingTable> readingTable;
    std::shared_ptr<const storedetail::OfficeSet> officeFiles;
    mutable std::unique_ptr<storedetail::OfficeCodes> officeCodes; // made at the first office asked for
    std::string officeError; // a damaged office set, said when an office is asked for
    // (device, inode, size, modification time) of every file held open.
    std::vector<std::uint64_t> identity;
};
