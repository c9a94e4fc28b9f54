/*
 * Turns the bytes of names.dat into a sorted index, finds the whole name that covers a town
 * record, and folds runs of town records into one row per name. The writer produces the layout
 * that the table's constructor checks entry by entry, so the two must change together. Lookups
 * hand out views into the table's bytes, while rows own copies of their text and may outlive the
 * table. A set without names gives an empty table, and each record then makes a row of its own.
 */
#include "files/WholeNames.h"

#include "files/DataSet.h"
#include "files/StoreFiles.h"

#include <algorithm>
#include <cstring>

using namespace storedetail;
namespace fs = std::filesystem;

namespace {

// Far more than the national list's names need; a bigger file is not ours.
constexpr std::int64_t kMaxBytes = 16 * 1024 * 1024;

// Copied with memcpy because a length may stand at an odd offset. The caller must make sure that
// two bytes remain at `at`.
std::uint16_t readLength(const std::string& data, std::size_t at)
{
    std::uint16_t n;
    std::memcpy(&n, data.data() + at, sizeof n);
    return n;
}

void appendText(std::string& data, std::string_view text)
{
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
    data.append(reinterpret_cast<const char*>(&n), sizeof n);
    data.append(text.substr(0, n));
}

} // namespace

WholeNameTable::WholeNameTable(const File& file)
{
    const std::int64_t size = file.size();
    if (size > kMaxBytes) throw file.damaged("大きすぎます");
    data.assign(static_cast<std::size_t>(size), '\0');
    if (size > 0) file.readAt(0, data.data(), data.size());
    if (!data.starts_with("KVNM")) throw file.damaged("見出しがありません");
    const auto broken = [&] { return file.damaged("町域名の記録が壊れています"); };
    for (std::size_t at = 4; at < data.size();) {
        if (data.size() - at < 7) throw file.damaged("途中で終わっています");
        Entry e {};
        std::memcpy(&e.first, data.data() + at, sizeof e.first);
        e.records = static_cast<unsigned char>(data[at + 4]);
        e.nameSize = readLength(data, at + 5);
        at += 7;
        // The two extra bytes are the reading's length, read right after the name.
        if (data.size() - at < e.nameSize + 2u) throw broken();
        e.nameAt = static_cast<std::uint32_t>(at);
        at += e.nameSize;
        e.readingSize = readLength(data, at);
        at += 2;
        if (data.size() - at < e.readingSize) throw broken();
        e.readingAt = static_cast<std::uint32_t>(at);
        at += e.readingSize;
        // In rising order, and no two names over one record.
        if (e.first < 0 || e.records < 1 || e.nameSize == 0
            || (!entries.empty() && e.first - entries.back().first < entries.back().records))
            throw broken();
        // With a previous entry at 100 covering 3 records, 103 gets here, but 102 was refused
        // because 102 - 100 is less than 3. The search in at() relies on this order.
        entries.push_back(e);
    }
}

// Moves the shared cursor although const, so one table must not be asked by two threads at once.
std::optional<WholeNameTable::Name> WholeNameTable::at(std::int32_t no) const
{
    if (entries.empty()) return std::nullopt;
    // The name at the cursor or a few after it (towns asked for in order),
    // else a search from the start.
    constexpr std::size_t kWalk = 8;
    // The walk is taken only when the cursor's entry starts at or before `no` and the entry eight
    // further on does not, so it makes at most seven steps.
    if (cursor >= entries.size() || entries[cursor].first > no
        || (entries.size() - cursor > kWalk && entries[cursor + kWalk].first <= no)) {
        const auto it = std::upper_bound(
            entries.begin(), entries.end(), no, [](std::int32_t k, const Entry& e) { return k < e.first; });
        // The entry before the first one that starts after `no` is the only one that can cover it.
        // When there is none, the cursor goes to 0 and the range check below answers null.
        cursor = it == entries.begin() ? 0 : static_cast<std::size_t>(it - entries.begin()) - 1;
    } else {
        while (cursor + 1 < entries.size() && entries[cursor + 1].first <= no)
            ++cursor;
    }
    const Entry& e = entries[cursor];
    if (no < e.first || no - e.first >= e.records) return std::nullopt;
    const std::string_view all(data);
    return Name { e.first, e.records, all.substr(e.nameAt, e.nameSize), all.substr(e.readingAt, e.readingSize) };
}

// Names must be added in rising order, not empty and not overlapping: nothing is checked here, and
// the table's constructor refuses the file otherwise.
void WholeNamesWriter::add(std::int32_t first, std::int32_t records, std::string_view name, std::string_view reading)
{
    data.append(reinterpret_cast<const char*>(&first), sizeof first);
    data += static_cast<char>(static_cast<unsigned char>(std::clamp(records, 1, 255)));
    appendText(data, name);
    appendText(data, reading);
}

std::string_view WholeTownName(const TTownRec& town, const WholeNameTable& names)
{
    const auto whole = names.at(town.No);
    return whole && whole->first == town.No ? whole->name : town.Name.view();
}

std::vector<TTownRow> TownRowsOf(const std::vector<TTownRec>& towns, const WholeNameTable& names)
{
    std::vector<TTownRow> rows;
    rows.reserve(towns.size());
    for (const TTownRec& t : towns) {
        const auto whole = names.at(t.No);
        // A name over records 100 to 102 gives one row with Records 3. In a run that begins at
        // 101, no row for 100 exists, so 101 and 102 each become a row.
        if (whole && whole->first != t.No && !rows.empty() && rows.back().Rec.No == whole->first) {
            ++rows.back().Records;
            continue;
        }
        TTownRow& row = rows.emplace_back();
        row.Rec = t;
        const bool starts = whole && whole->first == t.No;
        row.Name = starts ? whole->name : t.Name.view();
        row.Kana = starts && !whole->reading.empty() ? whole->reading : t.Kana.view();
    }
    return rows;
}

std::vector<TTownRow> ReadTownRowsIn(const fs::path& folder, std::int32_t first, std::int32_t count)
{
    const CheckedSet set(folder, CheckedSet::All | CheckedSet::Names);
    std::vector<TTownRec> towns;
    set.towns().readRun(first, count, towns);
    const WholeNameTable names = set.names() ? WholeNameTable(*set.names()) : WholeNameTable();
    return TownRowsOf(towns, names);
}

std::vector<TTownRow> ReadTownRowsIn(const fs::path& folder, const TCityRec& city)
{
    return ReadTownRowsIn(folder, city.FirstTown, city.TownCount);
}

WholeNameTable ReadWholeNamesIn(const fs::path& folder)
{
    const CheckedSet set(folder, CheckedSet::Names);
    return set.names() ? WholeNameTable(*set.names()) : WholeNameTable();
}
