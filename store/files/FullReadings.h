// The readings that the records cut at 20 bytes, kept whole in a file of the
// program's own beside the four data files (whose layout stays as it is).
// Internal to the store: written by the importer as a member of the data set
// (listed in dataset.info, replaced with the others, all or none), read by
// the search.
//
// readings.dat: "KVRD", then per reading longer than its field: a kind byte
// ('C' a city, keyed by its code; 'T' a town, keyed by its record number),
// the key (32-bit little-endian), a length byte and the reading's bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/DataFolderNames.h"

namespace storedetail {
class File;
}

// The file's readings, read once per search and used by that search alone.
// Kept as the file's bytes and a sorted index into them: a few thousand
// readings, no allocation each.
class FullReadingTable {
public:
    FullReadingTable() = default;
    // Reads the open file. A damaged file throws StoreError.
    explicit FullReadingTable(const storedetail::File& file);

    // The reading kept for a city's code or a town's record number; empty when none.
    // Cheapest when asked in rising order, as a search walks the records.
    std::string_view city(std::int32_t code) const { return find(cities, cityAt, code); }
    std::string_view town(std::int32_t no) const { return find(towns, townAt, no); }

private:
    struct Entry {
        std::int32_t key;
        std::uint32_t at;
        std::uint8_t size;
    };
    std::string_view find(const std::vector<Entry>& entries, std::size_t& at, std::int32_t key) const;

    std::string data;
    std::vector<Entry> cities, towns;
    // Where the last answer was found in each.
    mutable std::size_t cityAt = 0, townAt = 0;
};

// Collects the readings while the importer writes the records.
class FullReadingsWriter {
public:
    void add(char kind, std::int32_t key, std::string_view reading);
    // The file's bytes.
    const std::string& bytes() const { return data; }

private:
    std::string data = "KVRD";
};
