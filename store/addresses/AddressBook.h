// Checking the codes of an address book: its CSV read in either encoding a
// person's spreadsheet saves (UTF-8 with or without BOM, code page 932), each
// row's address matched (AddressMatch.h) and its code judged. Shared by
// `kivona-tool check` and the window's check.
#pragma once

#include "addresses/AddressMatch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class CheckState {
    Fits, // 一致: the written code is the address's code
    Differs, // 違う: the address has one code, not the one written
    NotFound, // 見つからない
    Several, // 候補複数: several codes fit the address, the written one (if any) not among them
    Unreadable, // 読めません: bytes of neither encoding, or a line too long
    NoCode, // 未記入: the code column is blank and no code leads the address; the address has one, given
    // 事業所リストが必要: the written code is neither the address's nor any
    // town's, and without the office list it may be an office's own code
    OfficeListNeeded,
};
inline constexpr int kCheckStateCount = 7;

// "一致", "違う", "見つからない", "候補複数", "読めません", "未記入",
// "事業所リストが必要" (UTF-8).
const char* CheckStateText(CheckState state);

struct CheckResult {
    CheckState state = CheckState::NotFound;
    std::vector<std::int32_t> codes; // the right code, or the candidates' codes
    // The 郵便番号 column: the codes as 100-0001, several separated by a space.
    std::string codeColumn() const;
};

// One row judged: the address (and the code column's text, may be empty), code page 932.
CheckResult CheckAddress(const AddressIndex& index, std::string_view address, std::string_view code);

enum class TextEncoding { Undecided, Utf8, Cp932 };

// One record of an address book judged: the fields of its address and code
// columns (from 0; -1 for none) read in `encoding` (Undecided: plain ASCII so
// far, read as UTF-8). Unreadable when the address field is not valid in it.
CheckResult CheckRecord(
    const AddressIndex& index, std::string_view record, TextEncoding encoding, int addressColumn, int codeColumn);
// The same with the address in several columns (a prefecture, a city, a
// street, a building), joined in the order given with a space between.
CheckResult CheckRecord(const AddressIndex& index, std::string_view record, TextEncoding encoding,
    const std::vector<int>& addressColumns, int codeColumn);
// A field of a record in code page 932; false when it is not valid in `encoding`.
bool FieldToCp932(const std::string& field, TextEncoding encoding, std::string& cp932);

// Whether `bytes` are valid UTF-8 / valid code page 932.
bool IsValidUtf8(std::string_view bytes);
bool IsValidCp932(std::string_view bytes);
// The encoding a text of Japanese shows by its content: Undecided while it is
// plain ASCII or fits neither.
TextEncoding EncodingByContent(std::string_view bytes);

// The fields of one CSV record: commas separate, a field in double quotes may
// hold commas, line breaks and doubled quotes.
std::vector<std::string> SplitCsvRecord(std::string_view record);
// A field written back: in quotes when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);

inline constexpr std::size_t kMaxCsvLine = 1024 * 1024;

// Records of a CSV read from a stream, each with its line ending; a record in
// quotes may span lines. A record longer than kMaxCsvLine is not read: it
// comes back `tooLong` with its first bytes, and the rest of the record (to
// the line break outside quotes) is handed to passRest, so that nothing of it
// is held in memory. A UTF-8 byte order mark is not part of the first record.
class CsvReader {
public:
    explicit CsvReader(std::FILE* in);
    struct Record {
        std::string text; // without its line ending
        std::string ending; // "\n", "\r\n" or "" at the end of the input
        std::size_t line = 0; // the line it starts on, from 1
        std::uint64_t offset = 0; // the byte it starts at, a BOM counted
        bool tooLong = false;
    };
    bool next(Record& record);
    // After a tooLong record: the rest of it, a block at a time, then its ending.
    void passRest(const std::function<void(std::string_view)>& sink, std::string& ending);
    // A read error of the stream.
    bool failed() const { return error; }

private:
    int get();
    void unget(int c);
    void skipBom();
    void track(int c);
    std::FILE* in;
    std::vector<char> buffer;
    std::size_t at = 0, filled = 0;
    std::size_t lineNo = 1;
    std::uint64_t consumed = 0;
    bool error = false;
    bool bomChecked = false;
    std::string pushedBack; // read again before the stream, last first
    bool quoted = false, fieldStart = true, closedQuote = false;
    bool carriedCr = false; // a tooLong record's last CR, handed to passRest

public:
    bool hadBom = false;
};

// An address book to read: a regular file only (never a FIFO or a device),
// opened for reading. Throws StoreError with a message for the user.
std::FILE* OpenCsvFile(const std::string& path);

// Which columns hold the address and the code (from 0; -1 when none), guessed
// from a header naming them (住所, 郵便番号, 〒) or else from the first rows'
// content (fields decoded to code page 932). `header` says the first row is one.
// A header may name the address in several columns (住所1, 住所2; 都道府県,
// 市区町村, 番地, 建物): `addresses` holds them all in order, `address` the first.
struct CsvColumns {
    int address = -1;
    int code = -1;
    bool header = false;
    std::vector<int> addresses;
};
CsvColumns GuessColumns(const AddressIndex& index, const std::vector<std::vector<std::string>>& firstRows);
