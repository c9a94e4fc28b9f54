/*
 * Parses the readings file into one byte buffer with two key-sorted indexes, and builds the same
 * format for writing. Index entries hold offsets into the buffer, so a found reading is a view
 * valid only while the table lives. Lookups move a cursor even through const calls, so threads
 * sharing a table would need a lock.
 */
#include "files/FullReadings.h"

#include "files/StoreFiles.h"

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace storedetail;
namespace fs = std::filesystem;

namespace {

// Far more than the national list's readings need; a bigger file is not ours.
constexpr std::int64_t kMaxBytes = 16 * 1024 * 1024;

} // namespace

FullReadingTable::FullReadingTable(const File& file)
{
    const std::int64_t size = file.size();
    if (size > kMaxBytes) throw file.damaged("大きすぎます");
    data.assign(static_cast<std::size_t>(size), '\0');
    if (size > 0) file.readAt(0, data.data(), data.size());
    if (!data.starts_with("KVRD")) throw file.damaged("見出しがありません");
    for (std::size_t at = 4; at < data.size();) {
        if (data.size() - at < 6) throw file.damaged("途中で終わっています");
        const char kind = data[at];
        std::int32_t key;
        std::memcpy(&key, data.data() + at + 1, sizeof key);
        const auto length = static_cast<unsigned char>(data[at + 5]);
        at += 6;
        // Measured after the 6-byte header: with 10 bytes left before it, a length of 5 exceeds
        // the remaining 4 and is refused.
        if (data.size() - at < length || (kind != 'C' && kind != 'T')) throw file.damaged("読みの記録が壊れています");
        (kind == 'C' ? cities : towns).push_back({ key, static_cast<std::uint32_t>(at), length });
        at += length;
    }
    // The importer writes them in key order. Stable: of two readings with one
    // key, the later one is found, as the file was written.
    const auto byKey = [](const Entry& a, const Entry& b) { return a.key < b.key; };
    for (std::vector<Entry>* entries : { &cities, &towns })
        if (!std::is_sorted(entries->begin(), entries->end(), byKey))
            std::stable_sort(entries->begin(), entries->end(), byKey);
}

std::string_view FullReadingTable::find(const std::vector<Entry>& entries, std::size_t& at, std::int32_t key) const
{
    if (entries.empty()) return {};
    // A key behind the cursor needs a binary search; otherwise the cursor walks forward. Both stop
    // at the last entry not above the key: among 3, 7, 7, 9, asking for 7 or 8 stops at the second
    // 7, and 8 returns empty.
    if (at >= entries.size() || entries[at].key > key) {
        const auto it = std::upper_bound(
            entries.begin(), entries.end(), key, [](std::int32_t k, const Entry& e) { return k < e.key; });
        at = it == entries.begin() ? 0 : static_cast<std::size_t>(std::prev(it) - entries.begin());
    } else {
        while (at + 1 < entries.size() && entries[at + 1].key <= key)
            ++at;
    }
    const Entry& e = entries[at];
    return e.key == key ? std::string_view(data).substr(e.at, e.size) : std::string_view();
}

void FullReadingsWriter::add(char kind, std::int32_t key, std::string_view reading)
{
    // The length is stored in one byte, so 300 bytes are cut to 255.
    reading = reading.substr(0, std::min<std::size_t>(reading.size(), 255));
    data += kind;
    data.append(reinterpret_cast<const char*>(&key), sizeof key);
    data += static_cast<char>(static_cast<unsigned char>(reading.size()));
    data += reading;
}
