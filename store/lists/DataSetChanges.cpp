/*
 * Finds what differs between two data sets and words it for the user. There are two ways in:
 * SummarizeDataSet reads a whole set as text for CompareDataSets, while SetChangeReport compares
 * hashes and passes on only the codes that differ. A SetChangeReport must be made before the
 * import, since it opens the old set then, and asked afterwards, when it opens the folder again
 * for the new one. Both ways rely on towns being grouped by code, and both must build an address
 * alike. Failures to read a set end in an empty result, not in an exception.
 */
#include "lists/DataSetChanges.h"

#include "U_EOrpex.h"
#include "files/DataSet.h"
#include "text/Cp932.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <future>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

DataSetSummary SummarizeDataSet(const fs::path& folder)
{
    DataSetSummary summary;
    try {
        const fs::path cities = folder / kCityFile, towns = folder / kTownFile;
        for (const TPrefectureRec& p : ReadPrefecturesIn(folder)) {
            ++summary.prefectures;
            for (const TCityRec& c : ReadCities(cities, p.FirstCity, p.CityCount)) {
                ++summary.cities;
                for (const TTownRec& t : ReadTowns(towns, c.FirstTown, c.TownCount)) {
                    // The same three parts in the same order as in addressOf and addressHash. If
                    // they drifted apart, the report and the summary would disagree about which
                    // towns changed.
                    std::string address = t.PrefName.str();
                    address += t.CityName.view();
                    address += t.Name.view();
                    summary.towns.push_back({ t.Zip, std::move(address) });
                }
            }
        }
        summary.present = !summary.towns.empty();
    } catch (const std::exception&) {
        // A fresh summary rather than the partly filled one, so counts from a set that failed
        // halfway are not compared.
        return {};
    }
    // CompareDataSets walks both lists by code and takes set differences within a code, so it
    // needs code order and then address order.
    std::sort(summary.towns.begin(), summary.towns.end());
    return summary;
}

DataSetChanges CompareDataSets(const DataSetSummary& before, const DataSetSummary& after)
{
    DataSetChanges changes;
    changes.comparable = before.present && after.present;
    if (!changes.comparable) return changes;
    changes.before = { before.prefectures, before.cities, static_cast<std::int64_t>(before.towns.size()) };
    changes.after = { after.prefectures, after.cities, static_cast<std::int64_t>(after.towns.size()) };
    using Town = DataSetSummary::Town;
    const std::vector<Town>& a = before.towns;
    const std::vector<Town>& b = after.towns;
    // One code at a time, both lists being sorted by code.
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // Takes the smaller of the two codes at the heads, or the remaining list's code once the
        // other has run out. The loop condition guarantees that one of them still has a town.
        const std::int32_t zip = j == b.size() || (i < a.size() && a[i].zip < b[j].zip) ? a[i].zip : b[j].zip;
        std::size_t ie = i, je = j;
        while (ie < a.size() && a[ie].zip == zip)
            ++ie;
        while (je < b.size() && b[je].zip == zip)
            ++je;
        if (ie == i) {
            // Only the first address stands for the code, so a new code with three towns adds one
            // entry here, while the town count rises by three.
            changes.added.push_back(b[j]);
        } else if (je == j) {
            changes.removed.push_back(a[i]);
        } else {
            std::vector<Town> left, came;
            // Addresses found on both sides cancel out, one for one. Old towns A and B against new
            // towns A and C leave B and C, reported as one renaming from B to C.
            std::set_difference(a.begin() + i, a.begin() + ie, b.begin() + j, b.begin() + je, std::back_inserter(left));
            std::set_difference(b.begin() + j, b.begin() + je, a.begin() + i, a.begin() + ie, std::back_inserter(came));
            // Old towns A and B against A alone leave one address with no partner, so nothing is
            // paired, and the loss shows only in the town count.
            for (std::size_t k = 0; k < std::min(left.size(), came.size()); ++k)
                changes.renamed.push_back({ zip, left[k].address, came[k].address });
        }
        i = ie;
        j = je;
    }
    return changes;
}

namespace {

using storedetail::CheckedSet;

// The address SummarizeDataSet gives a town.
std::string addressOf(const TTownRec& t)
{
    std::string address = t.PrefName.str();
    address += t.CityName.view();
    address += t.Name.view();
    return address;
}

// A hash of the address SummarizeDataSet gives a town (at most 88 bytes),
// eight bytes at a time: it only tells a code's towns from each other.
std::uint64_t addressHash(const TTownRec& t)
{
    // Zeroed and larger than the longest address because the loop below reads whole words. An
    // address of 13 bytes is read as two words, the second being five bytes of text and three
    // zeros.
    char text[96] = {};
    std::size_t n = 0;
    for (const std::string_view part : { t.PrefName.view(), t.CityName.view(), t.Name.view() }) {
        std::memcpy(text + n, part.data(), part.size());
        n += part.size();
    }
    // The length goes into the start value because the padding alone would not tell an address
    // from the same one followed by zero bytes.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (std::size_t k = 0; k < n; k += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + k, 8);
        h = std::rotl((h ^ word) * 0xBF58476D1CE4E5B9ull, 29) * 0x94D049BB133111EBull;
    }
    return h ^ (h >> 31);
}

// A set's index and a hash of every town's address by town number, read in
// blocks.
struct HashedSet {
    // Keeps a reference to the set, which must outlive this object: townsOf reads records from it
    // long after the hashes are made.
    explicit HashedSet(const CheckedSet& set)
        : set(set)
    {
        const auto& index = set.index();
        const auto& towns = set.towns();
        entries.resize(static_cast<std::size_t>(index.records()));
        index.readRun(0, index.records(), entries.data());
        hashes.resize(static_cast<std::size_t>(towns.records()));
        // Few reads: a read costs more than the copy of its records.
        constexpr std::int64_t kBlock = 2048;
        std::vector<TTownRec> block(kBlock);
        // The last block may be short: 5000 towns are read as 2048, 2048 and 904 records.
        for (std::int64_t first = 0; first < towns.records(); first += kBlock) {
            const std::int64_t n = std::min(kBlock, towns.records() - first);
            towns.readRun(first, n, block.data());
            for (std::int64_t k = 0; k < n; ++k) {
                hashes[static_cast<std::size_t>(first + k)] = addressHash(block[static_cast<std::size_t>(k)]);
            }
        }
    }

    // The entries of the index after its summary record, [from, to) with one code.
    std::size_t runEnd(std::size_t from) const
    {
        // Relies on entries of one code standing next to each other. A `from` at the end is
        // returned unchanged, without touching an entry.
        std::size_t to = from;
        while (to < entries.size() && entries[to].Zip == entries[from].Zip)
            ++to;
        return to;
    }

    std::uint64_t hashOf(const TZipIndexRec& e) const
    {
        // A town number from the index is checked before it is used as a position. The exception
        // makes afterImport return an empty report.
        if (e.TownNo < 0 || static_cast<std::size_t>(e.TownNo) >= hashes.size())
            throw set.index().damaged("町域 " + std::to_string(e.TownNo) + " を指しています");
        return hashes[static_cast<std::size_t>(e.TownNo)];
    }

    // The towns of entries [from, to) as SummarizeDataSet holds them.
    void townsOf(std::size_t from, std::size_t to, std::vector<DataSetSummary::Town>& out) const
    {
        // Does not check the town numbers itself: afterImport has already passed the same entries
        // through hashOf.
        for (std::size_t k = from; k < to; ++k)
            out.push_back({ entries[k].Zip, addressOf(set.towns().read(entries[k].TownNo)) });
    }

    const CheckedSet& set;
    // Entry 0 is the summary record, so walks over the codes start at 1.
    std::vector<TZipIndexRec> entries;
    std::vector<std::uint64_t> hashes;
};

} // namespace

// An empty `set` means that there is nothing to compare with, and `hashed` then has no state and
// must not be asked.
struct SetChangeReport::Before {
    std::optional<CheckedSet> set;
    // The old set's index and hashes, read by a thread of their own while the
    // import runs; declared after the set, so that it ends first.
    std::shared_future<std::shared_ptr<const HashedSet>> hashed;
};

SetChangeReport::SetChangeReport(fs::path folder)
    : folder(std::move(folder))
    , before(std::make_unique<Before>())
{
    // A missing or unreadable old set must not stop the import, so the failure is remembered as an
    // empty `set`.
    try {
        before->set.emplace(this->folder, CheckedSet::All);
    } catch (const std::exception&) {
        before->set.reset();
        return;
    }
    // The pointer stays good because the set lives inside the heap-allocated Before and is not
    // replaced after this. An exception thrown while reading is kept in the future and comes out
    // at get() in afterImport.
    const auto read = [set = &*before->set] { return std::make_shared<const HashedSet>(*set); };
    try {
        before->hashed = std::async(std::launch::async, read);
    } catch (const std::system_error&) {
        // No thread to be had: read when the report is asked for.
        before->hashed = std::async(std::launch::deferred, read);
    }
}

// Defined here because the unique_ptr needs the complete Before to delete it. If the reading
// thread is still running, destruction waits for it.
SetChangeReport::~SetChangeReport() = default;

std::string SetChangeReport::afterImport() const
{
    if (!before->set) return {};
    DataSetChanges changes;
    try {
        const CheckedSet afterSet(folder, CheckedSet::All);
        // Waits for the reading thread, or does the reading now if it was deferred. The shared
        // future keeps the object alive, so the reference holds and the report can be asked for
        // again.
        const HashedSet& a = *before->hashed.get();
        const HashedSet b(afterSet);
        // Sets without a town are not compared, as SummarizeDataSet has them.
        if (a.set.towns().records() == 0 || b.set.towns().records() == 0) return {};
        // One code at a time, both indexes being sorted by code; a code is
        // read as text only when its towns' hashes differ.
        DataSetSummary left, right;
        // Set by hand, since CompareDataSets would otherwise return at once without comparing.
        left.present = right.present = true;
        std::size_t i = 1, j = 1;
        std::vector<std::uint64_t> ha, hb;
        while (i < a.entries.size() || j < b.entries.size()) {
            const bool takeA = i < a.entries.size();
            const bool takeB = j < b.entries.size();
            const std::int32_t zip
                = !takeB || (takeA && a.entries[i].Zip < b.entries[j].Zip) ? a.entries[i].Zip : b.entries[j].Zip;
            // A code that one set lacks gives an empty run there, so its hash list stays empty and
            // differs from the other side's.
            const std::size_t ie = takeA && a.entries[i].Zip == zip ? a.runEnd(i) : i;
            const std::size_t je = takeB && b.entries[j].Zip == zip ? b.runEnd(j) : j;
            ha.clear();
            hb.clear();
            for (std::size_t k = i; k < ie; ++k)
                ha.push_back(a.hashOf(a.entries[k]));
            for (std::size_t k = j; k < je; ++k)
                hb.push_back(b.hashOf(b.entries[k]));
            // The order of towns within a code is no change: sorted, the hashes of A, B and of B,
            // A are equal.
            std::sort(ha.begin(), ha.end());
            std::sort(hb.begin(), hb.end());
            if (ha != hb) {
                // All towns of the code are passed on, not just the differing ones:
                // CompareDataSets drops the common ones itself, and must see the code on both
                // sides to call it renamed rather than added or removed.
                a.townsOf(i, ie, left.towns);
                b.townsOf(j, je, right.towns);
            }
            i = ie;
            j = je;
        }
        // Codes already rise here, but towns within a code follow the index, and CompareDataSets
        // needs them by address.
        std::sort(left.towns.begin(), left.towns.end());
        std::sort(right.towns.begin(), right.towns.end());
        changes = CompareDataSets(left, right);
        // The counts are those of the whole sets, not of the codes read as text.
        const auto counts = [](const CheckedSet& set) {
            std::vector<TPrefectureRec> prefectures;
            set.prefectures().readRun(0, set.prefectures().records(), prefectures);
            DataSetChanges::Counts n { static_cast<std::int64_t>(prefectures.size()), 0, set.towns().records() };
            // Cities are summed from the prefecture records, so the city records need not be read.
            for (const TPrefectureRec& p : prefectures)
                n.cities += p.CityCount;
            return n;
        };
        changes.before = counts(a.set);
        changes.after = counts(b.set);
    } catch (const std::exception&) {
        return {};
    }
    return DescribeDataSetChanges(changes);
}

std::string DescribeDataSetChanges(const DataSetChanges& changes, std::size_t shown)
{
    if (!changes.comparable) return "前のデータがないため、変更点は比べられません。";
    // The sizes are compared too, because a town dropped from a code that stays appears in none of
    // the three lists.
    if (changes.added.empty() && changes.removed.empty() && changes.renamed.empty() && changes.before == changes.after)
        return "前のデータから郵便番号と町域名の変更はありません。";
    std::string text = "前のデータからの変更:";
    const auto count = [&](const char* what, std::int64_t before, std::int64_t after) {
        if (before == after) return;
        text += "\n";
        text += what;
        // Going from 124,800 to 124,825 ends in "（25件増）"; the difference is always written without
        // a sign, and the last word gives the direction.
        text += "の数: " + GroupedNumber(before) + " → " + GroupedNumber(after) + "（"
            + GroupedNumber(after > before ? after - before : before - after) + (after > before ? "件増" : "件減")
            + "）";
    };
    count("町域", changes.before.towns, changes.after.towns);
    count("市区町村", changes.before.cities, changes.after.cities);
    count("都道府県", changes.before.prefectures, changes.after.prefectures);
    const auto section = [&](const char* title, std::size_t count, const auto& line) {
        if (count == 0) return;
        text += "\n";
        text += title;
        text += ": ";
        text += std::to_string(count);
        text += "件";
        // With eight entries and `shown` at 5, five lines are listed and the closing line says
        // that 3 more exist.
        for (std::size_t k = 0; k < std::min(count, shown); ++k)
            text += "\n  " + line(k);
        if (count > shown) text += "\n  ほか " + std::to_string(count - shown) + "件";
    };
    const auto town = [](const DataSetSummary::Town& t) { return FormatZipCode(t.zip) + " " + Cp932ToUtf8(t.address); };
    section("追加された郵便番号", changes.added.size(), [&](std::size_t k) { return town(changes.added[k]); });
    section("削除された郵便番号", changes.removed.size(), [&](std::size_t k) { return town(changes.removed[k]); });
    section("名前の変わった町域", changes.renamed.size(), [&](std::size_t k) {
        const auto& r = changes.renamed[k];
        return FormatZipCode(r.zip) + " " + Cp932ToUtf8(r.before) + " → " + Cp932ToUtf8(r.after);
    });
    return text;
}

std::string GroupedNumber(std::int64_t n)
{
    // Built forwards: GCC 12 wrongly warns of insert() into the digits (-Wrestrict).
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string grouped = n < 0 ? std::string(1, '-') : std::string();
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in 1234567 before the 2
        // (six left) and before the 5 (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string DataSetDateAndTowns(const DataSetInfo& info)
{
    return ListDateText(info) + " (" + GroupedNumber(info.towns) + "件)";
}
