// What the window and kivona-tool ask of the data, each written once: the
// lookup of a code, the free-text search, the address book check's columns
// and written rows, and the data set's description. Each reads one open set
// (OpenSet.h); the faces only ask and show. Text is code page 932 except where
// said.
#pragma once

#include "U_EOrpex.h"
#include "addresses/AddressBook.h"
#include "addresses/AddressMatch.h"
#include "offices/OfficeList.h"
#include "set/OpenSet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// --- Lookup of a code ----------------------------------------------------------

// The lines of one code: its towns (prefecture + city [+ town], as the
// lookup by code builds them), then its offices (address, a full-width
// space, the office's name).
struct CodeAnswer {
    std::int32_t code = 0;
    TArrayOfString lines;
    // Why the offices could not be read; the towns are answered all the same.
    std::string officeError;
};
CodeAnswer LookUpCode(const OpenSet& set, std::int32_t code);
// The codes typed as digits, in order, from one set opened for them all. A
// folder without town.dat answers nothing, silently; a text that is not a
// decimal integer throws after the answers before it.
void LookUpCodes(const std::filesystem::path& folder, const std::vector<std::string>& codeTexts,
    const std::function<void(const CodeAnswer&)>& onAnswer);

// --- Free-text search --------------------------------------------------------------

// The matcher's index of the set a search reads, built at the first loose
// search that needs it and kept while the set on disk stays the same.
class AddressIndexCache {
public:
    const AddressIndex& of(const std::shared_ptr<const OpenSet>& set);
    void clear() { index.reset(); }

private:
    std::unique_ptr<AddressIndex> index;
};

struct SearchRequest {
    std::string text;
    // In the order searched; the offices of these only unless `everywhere`.
    std::vector<TPrefectureRec> prefectures;
    bool everywhere = false;
    bool loose = false;
};

// The hit lines ("0000000," + address) in one order: with `loose`, first the
// rows of a text that reads as a written address (東京都千代田区千代田1-1),
// then the towns (exact hits, then folded names, then readings), then the
// offices; without it, the exact hits alone. `prefectures` are checked to be
// records of the set (SetChangedError otherwise).
void SearchAddresses(const std::shared_ptr<const OpenSet>& set, const SearchRequest& request,
    AddressIndexCache& indexes, const std::function<void(std::string_view hitLine)>& onHit);
std::vector<std::string> SearchAddresses(
    const std::shared_ptr<const OpenSet>& set, const SearchRequest& request, AddressIndexCache& indexes);

// --- The address book check ----------------------------------------------------------

// What a checked book starts with: a UTF-8 BOM when the book read had one.
std::string_view BookPreamble(bool hadBom);
// The encoding a book is read and written in: UTF-8 after a BOM, else as the
// first record that is not plain ASCII shows (Undecided until then).
TextEncoding BookEncoding(bool hadBom, TextEncoding sofar, std::string_view record);
// The columns of a book, guessed from its first rows (the records' text, in
// `encoding`).
CsvColumns GuessBookColumns(
    const AddressIndex& index, const std::vector<std::string_view>& firstRecords, TextEncoding encoding);
inline constexpr std::size_t kBookGuessRows = 20;
// What is added at the end of a record written back, before its line ending:
// the two column names for the header, else the row's state and codes
// (nothing in them for a row not checked). Text in the book's encoding; text
// it cannot hold is written as nothing.
std::string BookHeaderColumns(TextEncoding encoding);
std::string BookResultColumns(const CheckResult* result, TextEncoding encoding);
// The summary of a run: "一致 3件、違う 1件、…" (UTF-8).
std::string BookSummary(const std::array<std::size_t, kCheckStateCount>& counts);

// --- The data set's description -----------------------------------------------------

// The national set and the office set of a folder, each with what keeps it
// from being read (UTF-8), from one open set where they can be read together.
struct DataSetReport {
    std::optional<DataSetInfo> national;
    std::string nationalError;
    OfficeSetInfo offices;
    std::string officeError;
};
DataSetReport DescribeDataSet(const std::filesystem::path& folder);
