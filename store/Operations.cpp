/*
 * Carries out the requests on the data set: code lookup, address search, the columns of a checked
 * address book, and the report on a folder. Each lookup or search works on one OpenSet, so its
 * parts are answered from the same set. Hits and answers go to the caller through callbacks as
 * they are found, or are gathered into a vector by the second form of the search. Trouble with the
 * offices is kept as text beside the national answer in lookups and reports, so it does not cost
 * the caller that answer.
 */
#include "Operations.h"

#include "text/Cp932.h"

#include <cerrno>
#include <iterator>

#include <sys/stat.h>

namespace fs = std::filesystem;

// --- Lookup of a code ----------------------------------------------------------

CodeAnswer LookUpCode(const OpenSet& set, std::int32_t code)
{
    // The towns are added first and outside the try block: a failure there reaches the caller,
    // while one in the offices is noted in officeError and the town lines stay.
    CodeAnswer answer;
    answer.code = code;
    set.addressesOf(code, answer.lines);
    try {
        for (const OfficeRecord& office : set.offices(code))
            answer.lines.push_back(office.line());
    } catch (const StoreError& e) {
        answer.officeError = e.what();
    }
    return answer;
}

void LookUpCodes(const fs::path& folder, const std::vector<std::string>& codeTexts,
    const std::function<void(const CodeAnswer&)>& onAnswer)
{
    if (codeTexts.empty()) return;
    // Only a name that is not there counts as missing: one that cannot be
    // looked at is opened and reported.
    struct stat st { };
    if (::stat((folder / kTownFile).c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        // Each code still gets an answer, with no lines, so the caller can match answers to codes.
        // StrToInt runs here too, so a text that is no number is refused with or without data.
        for (const std::string& text : codeTexts)
            onAnswer(CodeAnswer { StrToInt(text), {}, {} });
        return;
    }
    const OpenSet set(folder, OpenSet::Lookup);
    set.readAhead(codeTexts);
    // Each text is converted just before its lookup, so the answers ahead of a bad one have
    // already been delivered.
    for (const std::string& text : codeTexts)
        onAnswer(LookUpCode(set, StrToInt(text)));
}

// --- Free-text search --------------------------------------------------------------

const AddressIndex& AddressIndexCache::of(const std::shared_ptr<const OpenSet>& set)
{
    // The old index is dropped before the new one is built: the two are not held in memory
    // together, and if building throws, the cache is left empty instead of stale. The reference
    // returned lasts until a later call replaces the index or clear() is called.
    if (!index || !index->set().sameFilesAs(*set)) {
        index.reset();
        index = std::make_unique<AddressIndex>(set);
    }
    return *index;
}

namespace {

// The three parts of a search in their order; `towns` gets the towns' hits
// as SearchTowns gives them.
template <typename OnTowns>
void searchInOrder(const std::shared_ptr<const OpenSet>& set, const SearchRequest& request, AddressIndexCache& indexes,
    const std::function<void(std::string_view hitLine)>& onHit, OnTowns&& towns)
{
    const SearchOptions options { request.text, request.prefectures, request.loose };
    // An exact search ends with the towns: no address matching, no offices.
    if (!request.loose) {
        towns(options);
        return;
    }
    // Checked before the index is built: a stale choice is not worth building it.
    set->checkPrefectures(request.prefectures);
    // The matcher's index is built only for a text that may read as an address.
    if (!request.text.empty() && AddressIndex::mayReadAsAddress(request.text)) {
        const AddressIndex& index = indexes.of(set);
        for (const std::string& line : AddressHitLines(index, request.prefectures, request.text))
            onHit(line);
    }
    towns(options);
    // With `everywhere` an empty list is passed, which here means no restriction and not "no
    // prefectures".
    set->scanOfficesLoose(
        request.everywhere ? std::vector<TPrefectureRec> {} : request.prefectures, request.text, onHit);
}

} // namespace

void SearchAddresses(const std::shared_ptr<const OpenSet>& set, const SearchRequest& request,
    AddressIndexCache& indexes, const std::function<void(std::string_view hitLine)>& onHit)
{
    searchInOrder(
        set, request, indexes, onHit, [&](const SearchOptions& options) { SearchTowns(*set, options, onHit); });
}

std::vector<std::string> SearchAddresses(
    const std::shared_ptr<const OpenSet>& set, const SearchRequest& request, AddressIndexCache& indexes)
{
    std::vector<std::string> hits;
    // The view is copied into a string, as the line behind it need not outlive the call.
    const std::function<void(std::string_view)> add = [&hits](std::string_view line) { hits.emplace_back(line); };
    searchInOrder(set, request, indexes, add, [&](const SearchOptions& options) {
        // The towns' lines collected as the search collects them, moved in behind.
        std::vector<std::string> towns = SearchTowns(*set, options);
        // Without address rows the whole vector is taken over; otherwise the town lines go behind
        // the rows already there. The offices are appended later through `add`, which keeps the
        // order of the callback form.
        if (hits.empty()) {
            hits = std::move(towns);
        } else {
            hits.reserve(hits.size() + towns.size());
            std::move(towns.begin(), towns.end(), std::back_inserter(hits));
        }
    });
    return hits;
}

// --- The address book check ----------------------------------------------------------

std::string_view BookPreamble(bool hadBom)
{
    return hadBom ? std::string_view("\xEF\xBB\xBF") : std::string_view();
}

// Meant to be called record by record with its last result as `sofar`. Once decided, the encoding
// no longer changes, whatever later records hold.
TextEncoding BookEncoding(bool hadBom, TextEncoding sofar, std::string_view record)
{
    if (hadBom) return TextEncoding::Utf8;
    if (sofar != TextEncoding::Undecided) return sofar;
    return EncodingByContent(record);
}

CsvColumns GuessBookColumns(
    const AddressIndex& index, const std::vector<std::string_view>& firstRecords, TextEncoding encoding)
{
    std::vector<std::vector<std::string>> rows;
    for (const std::string_view record : firstRecords) {
        // Stops at kBookGuessRows, so the caller may pass more records than are looked at.
        if (rows.size() == kBookGuessRows) break;
        std::vector<std::string> fields;
        for (const std::string& f : SplitCsvRecord(record)) {
            std::string cp932;
            FieldToCp932(f, encoding, cp932);
            fields.push_back(std::move(cp932));
        }
        rows.push_back(std::move(fields));
    }
    return GuessColumns(index, rows);
}

namespace {

std::string inBook(const char* utf8, TextEncoding encoding)
{
    // The literals are UTF-8. An undecided book, plain ASCII so far, gets them unchanged.
    if (encoding == TextEncoding::Cp932) return Utf8ToCp932(utf8).value_or(std::string());
    return utf8;
}

} // namespace

std::string BookHeaderColumns(TextEncoding encoding)
{
    return "," + inBook("判定", encoding) + "," + inBook("郵便番号", encoding);
}

std::string BookResultColumns(const CheckResult* result, TextEncoding encoding)
{
    // Two empty fields, so an unchecked row has as many columns as the header.
    if (!result) return ",,";
    return "," + CsvField(inBook(CheckStateText(result->state), encoding)) + "," + CsvField(result->codeColumn());
}

std::string BookSummary(const std::array<std::size_t, kCheckStateCount>& counts)
{
    std::string summary;
    // States are listed in the order of their enum values, and those with a count of zero are
    // listed too.
    for (int s = 0; s < kCheckStateCount; ++s) {
        if (!summary.empty()) summary += "、";
        summary += CheckStateText(static_cast<CheckState>(s));
        summary.append(" ").append(std::to_string(counts[static_cast<std::size_t>(s)])).append("件");
    }
    return summary;
}

// --- The data set's description -----------------------------------------------------

DataSetReport DescribeDataSet(const fs::path& folder)
{
    DataSetReport report;
    try {
        const OpenSet set(
            folder, OpenSet::Prefectures | OpenSet::Cities | OpenSet::Towns | OpenSet::Index | OpenSet::Offices);
        report.national = set.info();
        // An inner try of its own: unreadable offices must not throw away the national description
        // just stored.
        try {
            report.offices = set.officeInfo();
        } catch (const StoreError& e) {
            report.officeError = e.what();
        }
        return report;
    } catch (const StoreError& e) {
        report.nationalError = e.what();
    }
    // The office set is a set of its own: it is described without the national one.
    try {
        report.offices = CheckOfficeSet(folder);
    } catch (const StoreError& e) {
        report.officeError = e.what();
    }
    return report;
}
