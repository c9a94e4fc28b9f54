/*
 * Judges the postal codes written in an address book's CSV, and handles the opening, reading,
 * encoding and quoting of that CSV. OpenCsvFile yields a stream that CsvReader::next cuts into raw
 * records; CheckRecord splits one, turns the cells it needs into code page 932 and hands them to
 * CheckAddress, which compares the written code with those the index finds for the address.
 * CsvReader keeps its position and quote state between calls, so after a tooLong record passRest
 * must run before the next call of next. SplitCsvRecord and CsvReader::track apply the same quote
 * rules; changing one alone would make records and fields disagree.
 */
#include "addresses/AddressBook.h"

#include "U_EOrpex.h"
#include "offices/OfficeList.h"
#include "set/OpenSet.h"
#include "text/Cp932.h"
#include "text/WrittenText.h"

#include "base/SystemErrorText.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* CheckStateText(CheckState state)
{
    switch (state) {
    case CheckState::Fits:
        return "一致";
    case CheckState::Differs:
        return "違う";
    case CheckState::NotFound:
        return "見つからない";
    case CheckState::Several:
        return "候補複数";
    case CheckState::NoCode:
        return "未記入";
    case CheckState::OfficeListNeeded:
        return "事業所リストが必要";
    // Leaves the switch for the return below it, so a value outside the enum gets a text too.
    case CheckState::Unreadable:
        break;
    }
    return "読めません";
}

std::string CheckResult::codeColumn() const
{
    // Without codes the column stays empty; the space goes in only before a second or later code.
    std::string out;
    for (const std::int32_t code : codes) {
        if (!out.empty()) out += ' ';
        out += FormatZipCode(code);
    }
    return out;
}

namespace {

// Whether an office with `code` stands at one of the rows: a large office's
// own code is written with its street address, which the list's rows carry.
bool isOfficeAt(const AddressIndex& index, std::int32_t code, const std::vector<AddressMatch>& rows)
{
    // A row counts only if it begins with the office's prefecture and city and the remainder
    // equals the cleaned town name exactly; a longer or shorter remainder is no match.
    for (const OfficeRecord& office : index.set().offices(code)) {
        const std::string place = office[OfficeRecord::PrefName] + office[OfficeRecord::CityName];
        const std::string town = CleanAddressText(office[OfficeRecord::TownName]);
        for (const AddressMatch& row : rows) {
            // A row shorter than `place` also compares unequal here, so the substr below cannot
            // start past the row's end.
            if (row.address.compare(0, place.size(), place) != 0) continue;
            if (std::string_view(row.address).substr(place.size()) == town) return true;
        }
    }
    return false;
}

// Whether any town of the national list has `code`, from the set the index read.
bool isTownCode(const AddressIndex& index, std::int32_t code)
{
    TArrayOfString addresses;
    index.set().addressesOf(code, addresses);
    return !addresses.empty();
}

} // namespace

CheckResult CheckAddress(const AddressIndex& index, std::string_view address, std::string_view code)
{
    // Starts as NotFound without codes, which is what an address with no matching row returns,
    // whatever code was written.
    CheckResult result;
    const AddressAnswer answer = index.match(address, true);
    if (answer.rows.empty()) return result;
    // The code column comes first. The code found with the address stands in when the column is
    // blank or its text does not parse as a code.
    std::optional<std::int32_t> written = ParseWrittenCode(code);
    if (!written) written = answer.writtenCode;
    // Several rows can share a code. Each code is kept once, in row order, so that a size of 1
    // below means one distinct code, not one row.
    for (const AddressMatch& row : answer.rows)
        if (std::find(result.codes.begin(), result.codes.end(), row.zip) == result.codes.end())
            result.codes.push_back(row.zip);
    // The order of these cases matters: a code that fits is accepted even when the address has
    // several candidates, and the office list is asked only for a code not among them.
    if (written
        && (std::find(result.codes.begin(), result.codes.end(), *written) != result.codes.end()
            || isOfficeAt(index, *written, answer.rows))) {
        result.state = CheckState::Fits;
        // Narrows the candidates to the confirmed code: with codes A and B found and B written,
        // the result is Fits with B alone. An office's own code replaces the street's codes in the
        // same way.
        result.codes = { *written };
    } else if (!written && ReadWrittenCode(code).fault == WrittenCodeFault::Empty) {
        // Nothing in the code column: not wrong, only not filled in.
        result.state = result.codes.size() == 1 ? CheckState::NoCode : CheckState::Several;
    } else if (written && !index.set().officeInfo().present && !isTownCode(index, *written)) {
        // Most likely an office's own code, which only the office list can
        // confirm: no town code is put forward in its place.
        result.state = CheckState::OfficeListNeeded;
        // Clearing the codes leaves the result's code column empty for this state.
        result.codes.clear();
    } else {
        // Also reached when the column holds text that is no code and the address brings none:
        // that is reported as a difference, not as a blank.
        result.state = result.codes.size() == 1 ? CheckState::Differs : CheckState::Several;
    }
    return result;
}

bool IsValidUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only start overlong forms, and bytes from F5 up would pass U+10FFFF, so
        // neither is accepted as a first byte. `n` is the number of bytes that must follow.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            // A character cut off by the end of the text makes the whole text invalid, so a caller
            // must not pass a block that ends inside one.
            if (i + k >= s.size()) return false;
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            // Each following byte adds six bits: E3 81 82 starts with 3, becomes 3 * 64 + 1 = 193,
            // then 193 * 64 + 2 = 12354, which is U+3042.
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

bool IsValidCp932(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // ASCII is passed before decoding, so a NUL byte counts as valid and a code point of 0
        // below can only mean a failed decode.
        if (c < 0x80) {
            ++i;
            continue;
        }
        const Cp932Char ch = DecodeCp932Char(s.substr(i));
        if (ch.codePoint == 0) return false;
        i += ch.size;
    }
    return true;
}

TextEncoding EncodingByContent(std::string_view bytes)
{
    // The mark decides alone; the bytes after it are not checked.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return TextEncoding::Utf8;
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return TextEncoding::Undecided;
    // UTF-8 is tried first because its rules are stricter and some byte pairs satisfy both: C2 B1
    // is one character in UTF-8 and two half-width katakana in code page 932. Such a text is taken
    // as UTF-8.
    if (IsValidUtf8(bytes)) return TextEncoding::Utf8;
    if (IsValidCp932(bytes)) return TextEncoding::Cp932;
    return TextEncoding::Undecided;
}

std::vector<std::string> SplitCsvRecord(std::string_view record)
{
    // Starting with one field makes an empty record a single empty field, and "a," two fields, the
    // second empty.
    std::vector<std::string> fields(1);
    bool quoted = false, fieldStart = true;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const char c = record[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < record.size() && record[i + 1] == '"') {
                    fields.back() += '"';
                    ++i;
                } else {
                    // `fieldStart` stays false after the closing quote, so what follows up to the
                    // comma is added as it stands: "a"b gives ab, and a later quote in that field
                    // is an ordinary character.
                    quoted = false;
                }
            } else {
                fields.back() += c;
            }
            continue;
        }
        if (c == ',') {
            fields.emplace_back();
            fieldStart = true;
            continue;
        }
        if (c == '"' && fieldStart) {
            quoted = true;
            fieldStart = false;
            continue;
        }
        fieldStart = false;
        fields.back() += c;
    }
    return fields;
}

std::string CsvField(std::string_view text)
{
    // Text without these characters is returned unchanged. Otherwise each quote is doubled, so a"b
    // becomes "a""b", which SplitCsvRecord reads back as a"b.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

namespace {

// Line endings copied from strings, not from literals: GCC 12 warns falsely
// on assigning a short literal at -O3.
const std::string& crLf()
{
    static const std::string ending = "\r\n";
    return ending;
}

const std::string& lf()
{
    static const std::string ending(1, '\n');
    return ending;
}

} // namespace

// The stream is borrowed: the reader does not close it. It reads ahead in blocks, so the stream's
// own position is not that of the current record.
CsvReader::CsvReader(std::FILE* in)
    : in(in)
    , buffer(64 * 1024)
{
}

int CsvReader::get()
{
    if (!pushedBack.empty()) {
        const auto c = static_cast<unsigned char>(pushedBack.back());
        pushedBack.pop_back();
        // `consumed` counts the bytes handed out less those put back, not those read from the
        // stream; Record::offset depends on this.
        ++consumed;
        return c;
    }
    if (at == filled) {
        filled = std::fread(buffer.data(), 1, buffer.size(), in);
        at = 0;
        // A read error looks like the end of the input to the callers of get, so failed() must be
        // asked once next returns false.
        if (filled == 0) {
            if (std::ferror(in)) error = true;
            return EOF;
        }
    }
    ++consumed;
    return static_cast<unsigned char>(buffer[at++]);
}

void CsvReader::unget(int c)
{
    // Ignoring EOF lets skipBom put back whatever it got, even when the input ends inside a
    // possible mark.
    if (c == EOF) return;
    pushedBack.push_back(static_cast<char>(c));
    --consumed;
}

void CsvReader::skipBom()
{
    const int c = get();
    if (c != 0xEF) return unget(c);
    const int b = get();
    if (b != 0xBB) {
        unget(b);
        return unget(c);
    }
    const int d = get();
    if (d != 0xBF) {
        // Put back in reverse, since pushedBack is read from its end: the first byte must go in
        // last to come out first.
        unget(d);
        unget(b);
        return unget(c);
    }
    hadBom = true;
}

// Quotes open only at a field's start, so a stray quote in a field does not
// swallow the lines after it; a doubled quote inside quotes stands for one
// and leaves them open.
void CsvReader::track(int c)
{
    // A quote inside quotes is taken as the closing one until the next byte is seen. In "a""b" the
    // second quote closes, and the third, right after it, opens again through `closedQuote`.
    if (quoted) {
        if (c == '"') {
            quoted = false;
            closedQuote = true;
        }
        return;
    }
    if (c == '"' && (fieldStart || closedQuote)) {
        quoted = true;
        fieldStart = closedQuote = false;
        return;
    }
    closedQuote = false;
    // Line breaks outside quotes do not get here, as next and passRest end the record first; so
    // only a comma starts a new field.
    fieldStart = c == ',';
}

bool CsvReader::next(Record& record)
{
    record.text.clear();
    record.ending.clear();
    record.line = lineNo;
    record.tooLong = false;
    if (!bomChecked) {
        bomChecked = true;
        skipBom();
    }
    // Taken after the mark is skipped, so the first record of a file with one starts at offset 3.
    record.offset = consumed;
    // Resets the quote state for a new record. passRest relies on the state left by the record
    // before, which is why it cannot be called after this.
    quoted = closedQuote = false;
    fieldStart = true;
    bool any = false;
    for (;;) {
        const int c = get();
        // A last record without a line break is still returned, with an empty ending; the call
        // after it returns false. A quote left open likewise runs to the end of the input or the
        // length bound.
        if (c == EOF) return any;
        any = true;
        if (c == '\n') {
            // Breaks inside quotes are counted too, so the next record's `line` is a line of the
            // file, not a record number.
            ++lineNo;
            if (!quoted) {
                if (!record.text.empty() && record.text.back() == '\r') {
                    record.text.pop_back();
                    record.ending = crLf();
                } else {
                    record.ending = lf();
                }
                return true;
            }
        }
        track(c);
        record.text += static_cast<char>(c);
        // A CR right at the bound may be the start of the line ending.
        const std::size_t size = record.text.size();
        // At 1048577 bytes a last CR earns one more byte: if LF follows, the record has exactly
        // 1048576 bytes and is whole. If anything else follows, the size reaches 1048578 and the
        // record is too long.
        if (size > kMaxCsvLine + 1 || (size > kMaxCsvLine && c != '\r')) {
            if (record.text.back() == '\r') {
                record.text.pop_back();
                // The CR is held over so that passRest can still recognise a CR LF split between
                // the two calls.
                carriedCr = true;
            }
            record.tooLong = true;
            return true;
        }
    }
}

void CsvReader::passRest(const std::function<void(std::string_view)>& sink, std::string& ending)
{
    std::string block;
    ending.clear();
    // track has already seen this CR in next, so it goes straight into the block.
    if (carriedCr) {
        block.push_back('\r');
        carriedCr = false;
    }
    for (;;) {
        const int c = get();
        if (c == EOF) break;
        if (c == '\n') {
            ++lineNo;
            if (!quoted) {
                if (!block.empty() && block.back() == '\r') {
                    block.pop_back();
                    ending = crLf();
                } else {
                    ending = lf();
                }
                break;
            }
        }
        // Continues from the quote state next stopped in, so a line break inside a still open
        // quote does not end the record.
        track(c);
        block += static_cast<char>(c);
        if (block.size() >= 64 * 1024) {
            // Keep a last CR back: it may belong to the line ending.
            const bool cr = block.back() == '\r';
            // The sink must copy what it wants to keep, as the block is cleared right after. A
            // full block of 65536 bytes ending in CR is passed on as 65535.
            sink(std::string_view(block).substr(0, block.size() - (cr ? 1 : 0)));
            block.clear();
            if (cr) block.push_back('\r');
        }
    }
    // Receives what is left, which may be empty. A CR held back just before the end of the input
    // goes out here as content, and `ending` stays empty.
    sink(block);
}

bool FieldToCp932(const std::string& field, TextEncoding encoding, std::string& cp932)
{
    if (encoding == TextEncoding::Cp932) {
        // `cp932` is filled here even when the result is false, while the UTF-8 path leaves it
        // unchanged on failure; callers must go by the result.
        cp932 = field;
        return IsValidCp932(field);
    }
    if (!IsValidUtf8(field)) return false;
    auto converted = Utf8ToCp932(field);
    // Valid UTF-8 also fails when it cannot be converted to code page 932.
    if (!converted) return false;
    cp932 = std::move(*converted);
    return true;
}

CheckResult CheckRecord(
    const AddressIndex& index, std::string_view record, TextEncoding encoding, int addressColumn, int codeColumn)
{
    return CheckRecord(index, record, encoding, std::vector<int> { addressColumn }, codeColumn);
}

CheckResult CheckRecord(const AddressIndex& index, std::string_view record, TextEncoding encoding,
    const std::vector<int>& addressColumns, int codeColumn)
{
    // Splitting before decoding works in both encodings: no byte of a multi-byte UTF-8 character,
    // and no second byte of a code page 932 one, equals a comma or a quote.
    const auto fields = SplitCsvRecord(record);
    auto field = [&](int column, std::string& out) {
        out.clear();
        // A row too short for the column, or a column of -1, gives an empty field and not an
        // error.
        if (column < 0 || column >= static_cast<int>(fields.size())) return true;
        return FieldToCp932(fields[column], encoding, out);
    };
    std::string address, part, code;
    for (const int column : addressColumns) {
        if (!field(column, part)) return CheckResult { CheckState::Unreadable, {} };
        // A cell written on two lines (a line break in quotes) reads as one line.
        std::replace_if(
            part.begin(), part.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
        // Empty parts add no space, so a blank building column leaves the joined address
        // unchanged.
        if (part.empty()) continue;
        if (!address.empty()) address += ' ';
        address += part;
    }
    // A code that cannot be decoded is judged as blank. The clear is needed because a failed field
    // may have left its raw bytes in `code`.
    if (!field(codeColumn, code)) code.clear();
    return CheckAddress(index, address, code);
}

namespace {

// Appended piece by piece: GCC 12 warns falsely on the concatenation at -O3.
[[noreturn]] void failOn(const std::string& path, const char* what, const std::string& why = {})
{
    std::string message = path;
    message.append(what).append(why);
    throw StoreError(message);
}

} // namespace

std::FILE* OpenCsvFile(const std::string& path)
{
    // Opened without waiting, so that a FIFO does not block before it is seen.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) failOn(path, " を開けません: ", SystemErrorText(errno));
    struct stat st { };
    // Asks the open descriptor, not the path, so the file tested is the one that will be read even
    // if the path changes meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        failOn(path, " は通常のファイルではありません");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        failOn(path, " を開けません: ", SystemErrorText(error));
    }
    // The caller owns the stream and must close it, which closes the descriptor too.
    return file;
}

namespace {

bool contains(std::string_view text, const char* utf8)
{
    // The fields are in code page 932 and the words here in UTF-8, so the word is converted before
    // the bytes are searched.
    const auto cp = Utf8ToCp932(utf8);
    return cp && text.find(*cp) != std::string_view::npos;
}

} // namespace

CsvColumns GuessColumns(const AddressIndex& index, const std::vector<std::vector<std::string>>& rows)
{
    CsvColumns out;
    if (rows.empty()) return out;
    const auto& first = rows.front();
    for (std::size_t i = 0; i < first.size(); ++i) {
        // The first cell naming a code wins, and a cell naming both a code and an address counts
        // as the code column.
        if (out.code < 0 && (contains(first[i], "郵便番号") || contains(first[i], "〒"))) {
            out.code = static_cast<int>(i);
            out.header = true;
        } else if (contains(first[i], "住所") || contains(first[i], "都道府県") || contains(first[i], "市区町村")
            || contains(first[i], "番地") || contains(first[i], "建物")) {
            // 住所1, 住所2, or the parts of an address, each in a column of its own.
            out.addresses.push_back(static_cast<int>(i));
            out.header = true;
        }
    }
    if (!out.addresses.empty()) out.address = out.addresses.front();
    // What the header does not name, the content shows: the column whose
    // fields most often read as addresses, and as codes.
    std::vector<int> addresses, codes;
    for (std::size_t r = out.header ? 1 : 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        // Rows may differ in length; the counts grow to the longest, new columns starting at 0.
        if (row.size() > addresses.size()) {
            addresses.resize(row.size());
            codes.resize(row.size());
        }
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (index.readsAsAddress(row[i])) ++addresses[i];
            if (ParseWrittenCode(row[i])) ++codes[i];
        }
    }
    auto bestOf = [](const std::vector<int>& counts, int except) {
        int best = -1;
        // A column must have at least one hit, and a tie goes to the leftmost: counts 0, 3, 3 give
        // column 1. With no hits the result is -1.
        for (std::size_t i = 0; i < counts.size(); ++i)
            if (static_cast<int>(i) != except && counts[i] > 0 && (best < 0 || counts[i] > counts[best]))
                best = static_cast<int>(i);
        return best;
    };
    // The address is settled before the code, each leaving out the other's column. While the code
    // is still -1 nothing is left out, as no column has that number.
    if (out.address < 0) {
        out.address = bestOf(addresses, out.code);
        if (out.address >= 0) out.addresses = { out.address };
    }
    if (out.code < 0) out.code = bestOf(codes, out.address);
    return out;
}
