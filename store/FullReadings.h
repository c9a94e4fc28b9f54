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
#include <unordered_map>

inline constexpr const char* kFullReadingsFile = "readings.dat";

using FullReadingMap = std::unordered_map<std::int32_t, std::string>;

namespace storedetail {
class File;
}

// Reads the open file. A damaged file throws StoreError.
void ReadFullReadings(const storedetail::File& file, FullReadingMap& cities, FullReadingMap& towns);

// Collects the readings while the importer writes the records.
class FullReadingsWriter {
public:
    void add(char kind, std::int32_t key, std::string_view reading);
    // The file's bytes.
    const std::string& bytes() const { return data; }

private:
    std::string data = "KVRD";
};
