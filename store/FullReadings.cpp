/*
 * Builds the bytes of the readings file record by record and parses them back into one map for
 * cities and one for towns.
 */
#include "FullReadings.h"

#include "StoreFiles.h"

#include <algorithm>
#include <cstring>

using namespace storedetail;
namespace fs = std::filesystem;

namespace {

// Far more than the national list's readings need; a bigger file is not ours.
constexpr std::int64_t kMaxBytes = 16 * 1024 * 1024;

} // namespace

void ReadFullReadings(const File& file, FullReadingMap& cities, FullReadingMap& towns)
{
    const std::int64_t size = file.size();
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxBytes) throw file.damaged("大きすぎます");
    std::string data(static_cast<std::size_t>(size), '\0');
    if (size > 0) file.readAt(0, data.data(), data.size());
    if (!data.starts_with("KVRD")) throw file.damaged("見出しがありません");
    for (std::size_t at = 4; at < data.size();) {
        // Six bytes are the fixed part: kind, four of key, length. `at` is below the size here, so
        // the subtraction cannot wrap.
        if (data.size() - at < 6) throw file.damaged("途中で終わっています");
        const char kind = data[at];
        std::int32_t key;
        std::memcpy(&key, data.data() + at + 1, sizeof key);
        const auto length = static_cast<unsigned char>(data[at + 5]);
        at += 6;
        if (data.size() - at < length || (kind != 'C' && kind != 'T')) throw file.damaged("読みの記録が壊れています");
        (kind == 'C' ? cities : towns)[key] = data.substr(at, length);
        at += length;
    }
}

void FullReadingsWriter::add(char kind, std::int32_t key, std::string_view reading)
{
    // The length has one byte in the record, so a longer reading is cut to 255 bytes.
    reading = reading.substr(0, std::min<std::size_t>(reading.size(), 255));
    data += kind;
    data.append(reinterpret_cast<const char*>(&key), sizeof key);
    data += static_cast<char>(static_cast<unsigned char>(reading.size()));
    data += reading;
}
