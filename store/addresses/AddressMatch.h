// From an address as people write it (on an envelope, in an address book) to
// the rows of the national list that carry its code.
//
// The written text is folded as the loose search folds names (TextFold.h),
// with kanji numerals read as numbers, and then read from the left: an
// optional code in front, the prefecture (optional), the city (its 郡 and, in
// a city with wards, the ward optional), the town (大字 and 字 optional, or
// anywhere after the streets of a Kyoto address), then the numbers and the
// building. The list's notes on a town (ranges of 丁目 and 番地, building
// floors, （その他）) decide between its rows; a city without a known town
// falls back to its 「以下に掲載がない場合」 row.
//
// All text in and out is code page 932 except `how`, which is UTF-8 Japanese
// like the store's messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct AddressMatch {
    std::int32_t zip = 0;
    std::int32_t townNo = -1; // the row's record number in town.dat
    std::string address; // the clean address: prefecture, city and town without the list's notes
    std::string how; // how it matched, UTF-8
    std::string rest; // the written text after what the list covers (番地, building), trimmed
};

struct AddressAnswer {
    // A code written in front of the address (〒100-0001, 1000001).
    std::optional<std::int32_t> writtenCode;
    // The best rows, all equally good; the one with the written code first.
    // Empty when nothing was found: never a guess.
    std::vector<AddressMatch> rows;

    // Whether the written code is one of the rows' codes.
    bool codeFits() const;
};

// The national list indexed for the matcher, built once from the four data
// files of one set. About 10 MB for the whole country.
class OpenSet;

class AddressIndex {
public:
    // Reads the set open in `set`, which it keeps for the offices; throws StoreError.
    explicit AddressIndex(std::shared_ptr<const OpenSet> set);
    // The same over the set in `folder`, opened for it.
    explicit AddressIndex(const std::filesystem::path& folder);
    ~AddressIndex();
    AddressIndex(const AddressIndex&) = delete;
    AddressIndex& operator=(const AddressIndex&) = delete;

    // `codesOnly` leaves `how` and `rest` empty, for a check of many rows.
    AddressAnswer match(std::string_view written, bool codesOnly = false) const;

    // Whether a text reads as an address: it starts (after an optional code)
    // with a prefecture or a city name and goes on.
    bool readsAsAddress(std::string_view written) const;
    // False for a text no set reads as an address: after an optional code it
    // holds less than a name and something more. Needs no index.
    static bool mayReadAsAddress(std::string_view written);

    // The data folder it was built from, and the set it read, offices included.
    const std::filesystem::path& folder() const;
    const OpenSet& set() const;

    struct Data;

private:
    std::unique_ptr<Data> d;
};

struct TPrefectureRec;

// The free-text search's hit lines ("1000001," + clean address) of the rows
// a text that reads as an address matches, in the given prefectures; none
// when it does not read as one.
std::vector<std::string> AddressHitLines(
    const AddressIndex& index, const std::vector<TPrefectureRec>& prefectures, std::string_view text);

// A code written in front of an address: 〒, then seven digits (half or full
// width) with or without a hyphen after the third; the code and the length of
// the text it took (with the spaces after it). Empty when the text does not
// start so.
struct WrittenCodePrefix {
    std::int32_t code = 0;
    std::size_t length = 0;
};
std::optional<WrittenCodePrefix> ReadCodePrefix(std::string_view cp932);
