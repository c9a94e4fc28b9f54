// The list of large offices and post office boxes, JIGYOSYO.CSV, and the two
// office files made from it beside the four data files: office.dat (the
// offices) and officeindex.dat (their codes, sorted). The office files are a
// set of their own, replaced all or none and updated apart from the national
// one, whose four files they never touch.
//
// The list: one office a line, code page 932 (or UTF-8, converted), 13 fields, text fields quoted
// or not: municipality code, reading of the name (half-width kana), name,
// prefecture, city, town, block, the office's own code (seven digits), old
// code, handling post office, kind (0 a large office, 1 a post office box),
// whether it has several codes (0, 1–3), change code. Every field is kept.
#pragma once

#include "files/DataFolderNames.h"
#include "files/Records.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kOfficeListFields = 13;

// One office: its code and kind read, and every field of its line as it was.
struct OfficeRecord {
    enum Field {
        Municipality,
        Kana,
        Name,
        PrefName,
        CityName,
        TownName,
        Block,
        Code,
        OldCode,
        PostOffice,
        Kind,
        Several,
        Change,
    };
    std::int32_t Zip = 0;
    // 0 a large office, 1 a post office box.
    std::uint8_t KindNo = 0;
    std::array<std::string, kOfficeListFields> fields;

    const std::string& operator[](Field f) const { return fields[f]; }
    // Prefecture, city, town and block joined.
    std::string address() const;
    // The line the lookup shows: the address, a full-width space, the name.
    std::string line() const;
};

// What a list file is, from the number of fields of its first line: 15 the
// national list, 13 the office list. Reads one line at most (bounded as the
// importers bound theirs); a file that is neither, or cannot be read, is Other.
enum class ListKind { National, Office, Other };
ListKind DetectListKind(const std::filesystem::path& csvPath);
// The same from a first line, without its line break.
ListKind ListKindOfLine(std::string_view line);

// Converts JIGYOSYO.CSV into the office files in outFolder, all or none, as
// ImportKenAll does the four data files (same lock, same bounds, same repair
// of a killed run first). A list in UTF-8 (told by its first line with other
// than ASCII text, or a byte order mark) is stored as code page 932, as the
// same list in code page 932 would be. A line with another number of fields
// than 13, a municipality code that is not five digits of a prefecture 01 to
// 47, a code that is not seven digits, a kind other than 0 or 1, a several
// other than 0 to 3, a change code that is not one digit, a last line cut
// short, or text that is not code page 932 (or UTF-8 of its characters)
// refuse the whole list, naming the line; the office files that were there
// stay as they were. False with `reason` then.
bool ImportJigyosyo(
    const std::filesystem::path& csvPath, const std::filesystem::path& outFolder, std::string* reason = nullptr);

// The office set in `folder`: absent (no office file at all), or the number of
// offices and the list's date of a set whose two files agree. A set whose files come from
// different imports, or of which one is missing or damaged, throws StoreError.
struct OfficeSetInfo {
    bool present = false;
    std::int64_t offices = 0;
    // The list's date (its file's time where it was imported), as for the data set.
    std::optional<std::chrono::year_month_day> listDate;
};
OfficeSetInfo CheckOfficeSet(const std::filesystem::path& folder);

// The offices with `code`, in list order, by a binary search over the index
// (positioned reads; only the matching offices are read). Empty when the
// folder has no office set. Throws StoreError as CheckOfficeSet does.
std::vector<OfficeRecord> FindOffices(const std::filesystem::path& folder, std::int32_t code);

// The code mode's lines (OfficeRecord::line) of a code typed as digits, from
// `folder`; appended to `lines`. A text that is not a decimal integer throws.
void GetOfficesByZip(const std::filesystem::path& folder, std::string_view codeText, TArrayOfString& lines);
// The same from DataDir.
void GetOfficesByZip(std::string_view codeText, TArrayOfString& lines);

// The loose search over the offices of the given prefectures (all when the
// list is empty): an office is a hit when its name holds `text`, or its name
// or its reading, folded (TextFold.h), holds `text` folded the same way. Hit
// lines are the code (seven digits), a comma and OfficeRecord::line(), in list
// order. Latin letters are read as romaji (TextFold.h); a text that reads as a
// postal code lists the offices with that code instead. Nothing when the
// folder has no office set.
void ScanOfficesLoose(const std::filesystem::path& folder, const std::vector<TPrefectureRec>& prefectures,
    std::string_view text, const std::function<void(std::string_view hitLine)>& onHit);

// The office files held open, for OpenSet (internal to the store).
namespace storedetail {
class OfficeSet;
// Null when the folder has no office set; throws StoreError as CheckOfficeSet does.
std::shared_ptr<const OfficeSet> OpenOfficeSet(const std::filesystem::path& folder);
OfficeSetInfo OfficeInfoOf(const OfficeSet* set);
std::vector<OfficeRecord> FindOfficesIn(const OfficeSet* set, std::int32_t code);
// FindOfficesIn for one code after another from one open set: after a few
// codes the index is read through once, keeping the code of every kFence-th
// entry; a code then costs one read of the entries between two of them
// instead of a positioned read per step of its search.
class OfficeCodes {
public:
    explicit OfficeCodes(const OfficeSet* set)
        : set(set)
    {
    }
    std::vector<OfficeRecord> find(std::int32_t code);

private:
    static constexpr std::int64_t kFence = 128;
    static constexpr int kFencesAfter = 32;
    const OfficeSet* set;
    int codes = 0;
    bool fenced = false;
    std::vector<std::int32_t> fences;
};
void ScanOfficesLooseIn(const OfficeSet* set, const std::vector<TPrefectureRec>& prefectures, std::string_view text,
    const std::function<void(std::string_view hitLine)>& onHit);
// Appends what tells the two open files from others: device, inode, size, time.
void OfficeFilesIdentity(const OfficeSet& set, std::vector<std::uint64_t>& identity);
} // namespace storedetail
