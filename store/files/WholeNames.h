// The whole town names that the records cannot hold, kept in a file of the
// program's own beside the four data files (whose layout stays as it is): a
// name longer than its 60-byte field, and a name that the national list
// writes over several lines (協和（８８－２、…、 on one line, ５、…番地） on
// the next), which the records hold as pieces, each on a record of its own.
// Written by the importer as a member of the data set (listed in
// dataset.info, replaced with the others, all or none); read by everything
// that shows, copies, searches or matches a town.
//
// names.dat: "KVNM", then per name: the record number of its first record
// (32-bit little-endian), the number of records it covers (a byte, 1 to
// 255), its length (16-bit little-endian) and bytes, and the length and bytes
// of its whole reading (empty when the first record's reading is the whole
// one, or readings.dat keeps it). In rising record order.
#pragma once

#include "files/DataFolderNames.h"
#include "files/Records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace storedetail {
class File;
}

// The file's names, read once per operation. A few hundred names in the
// national list: the file's bytes and a sorted index into them.
class WholeNameTable {
public:
    WholeNameTable() = default;
    // Reads the open file. A damaged file throws StoreError.
    explicit WholeNameTable(const storedetail::File& file);

    struct Name {
        std::int32_t first = 0; // the record the name starts on
        std::int32_t records = 0; // how many records it covers
        std::string_view name; // the whole name
        std::string_view reading; // the whole reading; empty when the record's own is whole
    };

    // The name that record `no` is part of; null when the record holds its
    // own name whole. A record with first != no is a piece that continues the
    // name of an earlier record: shown, copied and searched as part of that row.
    // Cheapest when asked in rising order, as a walk over the records does.
    std::optional<Name> at(std::int32_t no) const;

    bool empty() const { return entries.empty(); }

private:
    struct Entry {
        std::int32_t first, records;
        std::uint32_t nameAt, nameSize, readingAt, readingSize;
    };
    std::string data;
    std::vector<Entry> entries;
    mutable std::size_t cursor = 0;
};

// Collects the names while the importer writes the records.
class WholeNamesWriter {
public:
    void add(std::int32_t first, std::int32_t records, std::string_view name, std::string_view reading);
    // The file's bytes.
    const std::string& bytes() const { return data; }

private:
    std::string data = "KVNM";
};

// A town as the windows, the lookup and the tool show it: one row per name.
struct TTownRow {
    TTownRec Rec; // the name's first record (its code, its prefecture and city)
    std::string Name; // the whole name
    std::string Kana; // the reading, whole where the set keeps it so
    std::int32_t Records = 1; // the records of town.dat the row stands for
};

// The rows of a run of town records: a piece that continues the name of the
// record before it is folded into that row. A piece whose start lies before
// the run is a row of its own with its record's name.
std::vector<TTownRow> TownRowsOf(const std::vector<TTownRec>& towns, const WholeNameTable& names);

// The rows of a city's towns, read as ReadTownsIn reads the records, with the
// whole names of the same set (none for a set made before them).
std::vector<TTownRow> ReadTownRowsIn(const std::filesystem::path& folder, const TCityRec& city);
// The rows of town records first … first + count − 1 of the set in `folder`.
std::vector<TTownRow> ReadTownRowsIn(const std::filesystem::path& folder, std::int32_t first, std::int32_t count);

// The whole names of the set in `folder` (none for a set made before them),
// checked as the set's member.
WholeNameTable ReadWholeNamesIn(const std::filesystem::path& folder);

// The name of a town record as the set holds it whole: the whole name of a
// record that starts one, else the record's own name.
std::string_view WholeTownName(const TTownRec& town, const WholeNameTable& names);
