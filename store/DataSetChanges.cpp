/*
 * Reads a data folder into a summary of postal codes and addresses, compares two summaries and
 * words the difference in Japanese. A summary keeps its own copies of the addresses, so one taken
 * before a replacement can still be compared with one taken after it. The comparison walks both
 * town lists side by side and so depends on the sort that ends each summary. Addresses stay in
 * code page 932 until the description turns them into UTF-8.
 */
#include "DataSetChanges.h"

#include "Cp932.h"
#include "U_EOrpex.h"

#include <algorithm>
#include <exception>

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
                    std::string address = t.PrefName.str();
                    address += t.CityName.view();
                    address += t.Name.view();
                    summary.towns.push_back({ t.Zip, std::move(address) });
                }
            }
        }
        // A folder that reads well but holds no towns counts as absent too, and CompareDataSets
        // then declines to compare.
        summary.present = !summary.towns.empty();
    } catch (const std::exception&) {
        // A fresh summary, not the half-filled one: towns left unread would otherwise show up as
        // added or removed.
        return {};
    }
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
        // The smaller of the two codes at hand. With 100 and 102 before, 101 and 102 after, the
        // rounds take 100, 101, then 102. An exhausted list is tested first, so neither index is
        // read past its end.
        const std::int32_t zip = j == b.size() || (i < a.size() && a[i].zip < b[j].zip) ? a[i].zip : b[j].zip;
        std::size_t ie = i, je = j;
        while (ie < a.size() && a[ie].zip == zip)
            ++ie;
        while (je < b.size() && b[je].zip == zip)
            ++je;
        // No old town has this code. One entry is made per code, with its first address, however
        // many towns share it.
        if (ie == i) {
            changes.added.push_back(b[j]);
        } else if (je == j) {
            changes.removed.push_back(a[i]);
        } else {
            // Addresses found on both sides drop out; the rest are paired in sorted order. With A,
            // B before and A, C after, B is paired with C. An address left without a partner makes
            // no entry.
            std::vector<Town> left, came;
            std::set_difference(a.begin() + i, a.begin() + ie, b.begin() + j, b.begin() + je, std::back_inserter(left));
            std::set_difference(b.begin() + j, b.begin() + je, a.begin() + i, a.begin() + ie, std::back_inserter(came));
            for (std::size_t k = 0; k < std::min(left.size(), came.size()); ++k)
                changes.renamed.push_back({ zip, left[k].address, came[k].address });
        }
        i = ie;
        j = je;
    }
    return changes;
}

std::string DescribeDataSetChanges(const DataSetChanges& changes, std::size_t shown)
{
    if (!changes.comparable) return "前のデータがないため、変更点は比べられません。";
    // The totals are compared as well, because a second town under an existing code makes no entry
    // but does raise the town count.
    if (changes.added.empty() && changes.removed.empty() && changes.renamed.empty() && changes.before == changes.after)
        return "前のデータから郵便番号と町域名の変更はありません。";
    std::string text = "前のデータからの変更:";
    // From 1234 to 1200 this gives "1,234 → 1,200（34件減）"; an unchanged total gets no line.
    const auto count = [&](const char* what, std::int64_t before, std::int64_t after) {
        if (before == after) return;
        text += "\n";
        text += what;
        text += "の数: " + GroupedNumber(before) + " → " + GroupedNumber(after) + "（"
            + GroupedNumber(after > before ? after - before : before - after) + (after > before ? "件増" : "件減")
            + "）";
    };
    count("町域", changes.before.towns, changes.after.towns);
    count("市区町村", changes.before.cities, changes.after.cities);
    count("都道府県", changes.before.prefectures, changes.after.prefectures);
    // With 12 entries and `shown` 10, the heading says 12件, ten lines follow and the last one says
    // ほか 2件.
    const auto section = [&](const char* title, std::size_t count, const auto& line) {
        if (count == 0) return;
        text += "\n";
        text += title;
        text += ": ";
        text += std::to_string(count);
        text += "件";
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
    std::string digits = std::to_string(n < 0 ? -n : n);
    // Works from the right, so the positions still to come do not shift: 1234567 becomes 1234,567,
    // then 1,234,567. The sign is put on afterwards and is not counted as a digit.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return n < 0 ? "-" + digits : digits;
}

std::string DataSetDateAndTowns(const DataSetInfo& info)
{
    return ListDateText(info) + " (" + GroupedNumber(info.towns) + "件)";
}
