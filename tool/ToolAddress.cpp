/*
 * Answers written addresses with postal codes, or judges the codes in a CSV address book, against
 * one AddressIndex built per run. RunAddressCommand parses the options, builds the index and hands
 * it to runAddress or runCheck. The first sends each text through answerOne, which matches it in
 * code page 932 and prints it in UTF-8. The second passes CSV records one by one to a Checker,
 * which queues them until it knows the encoding and columns, then writes each back with two
 * columns added. Finding nothing is an exit status, while failures are thrown as ToolError, and
 * standard output is flushed and tested last.
 */
#include "ToolAddress.h"

#include "Operations.h"
#include "ToolCommon.h"
#include "U_EOrpex.h"
#include "addresses/AddressBook.h"
#include "addresses/AddressMatch.h"
#include "text/Cp932.h"
#include "text/TextFold.h"

#include <array>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kFound = 0;
constexpr int kNothingFound = 1;

void write(std::string_view bytes)
{
    // An empty view may hold no pointer at all, which fwrite must not get.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// Prints one tab-separated line per candidate, in the order the index gives them. status is only
// ever lowered to kNothingFound and never set back, so one unmatched address among several decides
// the exit status of the whole run.
void answerOne(const AddressIndex& index, std::string_view utf8, int& status)
{
    const AddressAnswer answer = index.match(WrittenTextToCp932(utf8));
    if (answer.rows.empty()) status = kNothingFound;
    std::string lines;
    for (const AddressMatch& row : answer.rows) {
        // Appended piece by piece: GCC 12 warns falsely on the concatenation at -O3.
        lines.append(FormatZip7(row.zip)).append("\t").append(Cp932ToUtf8(row.address));
        lines.append("\t").append(row.how).append("\n");
    }
    write(lines);
}

// One address a line from standard input (UTF-8, LF or CR LF), each answered
// in turn; a line over the bound is refused with its number.
void answerLines(const AddressIndex& index, int& status)
{
    constexpr std::size_t kMaxLine = 64 * 1024;
    std::string line;
    std::size_t number = 0;
    bool tooLong = false;
    auto finish = [&]() {
        ++number;
        // The blank line comes before every answer but the first, even when an answer is empty or
        // its line was refused, so the blocks on standard output stay in step with the input
        // lines.
        if (number > 1) write("\n");
        if (tooLong) {
            std::fprintf(stderr, "kivona-tool: %zu 行目: 64 KiB を超える行は読めません\n", number);
            status = kNothingFound;
        } else {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            answerOne(index, line, status);
        }
        line.clear();
        tooLong = false;
    };
    char buffer[65536];
    // Tells a last line without LF from the end of input right after an LF: "a\nb" gives two
    // answers, "a\n" gives one and empty input none.
    bool pendingLine = false;
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        for (std::size_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                finish();
                pendingLine = false;
                continue;
            }
            pendingLine = true;
            // Bytes past the bound are dropped but still read up to the LF, so memory stays
            // bounded and the next line starts at its proper place.
            if (line.size() < kMaxLine)
                line += buffer[i];
            else
                tooLong = true;
        }
        // fread returns a short count only at the end of input or on an error; the ferror test
        // after the loop tells the two apart.
        if (got < sizeof buffer) break;
    }
    // Tested before the unfinished last line is answered, so a line cut off by a read error is not
    // taken for a whole address.
    if (std::ferror(stdin)) throw ToolError("標準入力を読めません");
    if (pendingLine) finish();
}

int runAddress(const ToolOptions& options, const AddressIndex& index)
{
    int status = kFound;
    const auto& words = options.words();
    // A "-" means standard input only when it stands alone; beside other words it is matched as an
    // address text.
    if (words.empty() || (words.size() == 1 && words[0] == "-")) {
        answerLines(index, status);
        return status;
    }
    bool first = true;
    for (const std::string& word : words) {
        if (!first) write("\n");
        first = false;
        answerOne(index, word, status);
    }
    return status;
}

// Turns a column number counted from 1 into an index from 0, so "12" gives 11. An option not given
// yields -1, which Checker takes as a column still to be guessed.
int columnOption(const ToolOptions& options, const char* name)
{
    const auto value = options.value(name);
    if (!value) return -1;
    int n = 0;
    for (const char c : *value) {
        // The bound is tested before the multiplication, so n never exceeds 100009 and the int
        // cannot overflow, however many digits follow.
        if (c < '0' || c > '9' || n > 10000)
            throw ToolError(std::string(name).append(" には 1 からの列番号を指定してください"));
        n = n * 10 + (c - '0');
    }
    // Catches "0" and also an empty value, for which the loop never runs and n stays 0.
    if (n < 1) throw ToolError(std::string(name).append(" には 1 からの列番号を指定してください"));
    return n - 1;
}

// The input of `check`: standard input for "-", else a regular file only.
std::FILE* openInput(const std::string& name)
{
    return name == "-" ? stdin : OpenCsvFile(name);
}

// Writes records in the order they came: add() queues them, flushPending() settles the columns
// once and empties the queue through check(). The caller must end with finish(), or the records
// still held are lost.
class Checker {
public:
    Checker(const AddressIndex& index, int addressColumn, int codeColumn)
        : index(index)
        , addressColumn(addressColumn)
        , codeColumn(codeColumn)
    {
    }

    // Rows are held back until the encoding shows and the columns are
    // guessed, within a bound; plain ASCII rows read alike in both.
    void add(CsvReader::Record record, CsvReader& reader)
    {
        // The book comes back as it was read: with its BOM, if it had one.
        if (!started) write(BookPreamble(reader.hadBom));
        started = true;
        if (record.tooLong) {
            // The held records go out first to keep the book's order. This record is never queued:
            // its start is written here, the rest is passed straight on, and the result columns go
            // in before its line ending.
            flushPending(true);
            std::fprintf(stderr, "kivona-tool: %zu 行目: 1 MiB を超える行は読めません\n", record.line);
            write(record.text);
            std::string ending;
            reader.passRest(write, ending);
            writeState(CheckResult { CheckState::Unreadable, {} }, ending);
            return;
        }
        encoding = BookEncoding(reader.hadBom, encoding, record.text);
        // Counted before the move on the next line, after which the text of record can no longer
        // be relied on.
        pendingBytes += record.text.size();
        pending.push_back(std::move(record));
        // Once the encoding is known, the queue still waits for kBookGuessRows records to give the
        // guess a full sample. While it is unknown, records gather until there are 1000 or their
        // text exceeds 8 MiB. With both settled, each record is written as soon as it is added.
        if (decided() && (pending.size() >= kBookGuessRows || pendingBytes > kPendingBytes))
            flushPending(true);
        else if (pending.size() >= kMaxPending || pendingBytes > kPendingBytes)
            flushPending(true);
        else if (decided() && guessed)
            flushPending(false);
    }
    void finish() { flushPending(true); }

    // Indexed by the value of CheckState. The counts add up to rows, and the header record is in
    // neither.
    std::array<std::size_t, kCheckStateCount> counts {};
    std::size_t rows = 0;

private:
    static constexpr std::size_t kMaxPending = 1000;
    static constexpr std::size_t kPendingBytes = 8 * 1024 * 1024;

    bool decided() const { return encoding != TextEncoding::Undecided; }

    void writeState(const CheckResult& result, std::string_view ending)
    {
        ++counts[static_cast<int>(result.state)];
        ++rows;
        write(BookResultColumns(&result, encoding));
        write(ending);
    }

    // With all set, the guess is made from whatever is held; without it, nothing happens until a
    // guess exists. Either way the whole queue is then written, and an empty queue is left alone,
    // so finish() does nothing on empty input.
    void flushPending(bool all)
    {
        if (pending.empty()) return;
        if (!all && !guessed) return;
        if (!guessed) {
            std::vector<std::string_view> firstRecords;
            // The views point into the queued records, so the queue must not change until the
            // guess is made.
            for (std::size_t i = 0; i < pending.size() && i < kBookGuessRows; ++i)
                firstRecords.push_back(pending[i].text);
            const CsvColumns guess = GuessBookColumns(index, firstRecords, encoding);
            // A column named on the command line wins over the guess, but whether there is a
            // header is taken from the guess in either case.
            if (addressColumn < 0) addressColumn = guess.address;
            if (codeColumn < 0) codeColumn = guess.code;
            header = guess.header;
            guessed = true;
            if (addressColumn < 0)
                std::fputs("kivona-tool: 住所の列が見つかりません（--address-column で指定してください）\n", stderr);
        }
        while (!pending.empty()) {
            check(pending.front());
            pendingBytes -= pending.front().text.size();
            pending.pop_front();
        }
    }

    void check(const CsvReader::Record& record)
    {
        write(record.text);
        // Only the first record written after the guess can be the header; it gets column titles
        // instead of a verdict.
        if (header) {
            header = false;
            write(BookHeaderColumns(encoding));
            write(record.ending);
            return;
        }
        writeState(CheckRecord(index, record.text, encoding, addressColumn, codeColumn), record.ending);
    }

    // Held by reference: the index must outlive the Checker.
    const AddressIndex& index;
    int addressColumn, codeColumn;
    bool header = false, guessed = false, started = false;
    TextEncoding encoding = TextEncoding::Undecided;
    std::deque<CsvReader::Record> pending;
    std::size_t pendingBytes = 0;
};

int runCheck(const ToolOptions& options, const AddressIndex& index)
{
    if (options.words().size() != 1)
        throw ToolError("check には CSV ファイル（標準入力なら -）を 1 つ指定してください");
    const int addressColumn = columnOption(options, "--address-column");
    const int codeColumn = columnOption(options, "--code-column");
    std::FILE* in = openInput(options.words()[0]);
    // Standard input is not ours to close: a null pointer keeps unique_ptr from calling fclose.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(in == stdin ? nullptr : in, std::fclose);
    CsvReader reader(in);
    Checker checker(index, addressColumn, codeColumn);
    const bool progress = ::isatty(STDERR_FILENO);
    CsvReader::Record record;
    while (reader.next(record)) {
        checker.add(std::move(record), reader);
        record = {};
        // rows counts records written, not read, so it lags behind while records are held and may
        // jump by a whole batch.
        if (progress && checker.rows % 1000 == 0 && checker.rows > 0) std::fprintf(stderr, "\r%zu 行", checker.rows);
    }
    // Comes before the failure test, so the records read ahead of a read error are still written
    // out.
    checker.finish();
    if (progress) std::fputs("\r", stderr);
    if (reader.failed()) throw ToolError(std::string(options.words()[0]).append(" を読めません"));
    std::fprintf(stderr, "%zu 行: %s\n", checker.rows, BookSummary(checker.counts).c_str());
    // The verdicts do not affect the exit status; a book full of wrong codes still returns kFound.
    return kFound;
}

} // namespace

int RunAddressCommand(std::string_view command, int argc, const char* const* argv, const fs::path& toolFolder)
{
    using Kind = ToolOptions::Kind;
    const bool check = command == "check";
    // The column options are declared for check alone, so giving them to address is an unknown
    // option error.
    const ToolOptions options = check
        ? ToolOptions(argc, argv,
            { { "--data", Kind::Value }, { "--address-column", Kind::Value }, { "--code-column", Kind::Value } })
        : ToolOptions(argc, argv, { { "--data", Kind::Value } });
    const fs::path folder
        = options.value("--data") ? fs::path(*options.value("--data")) : DefaultDataFolder(toolFolder, true);
    // The index is built once per run from the four data files.
    const AddressIndex index(folder);
    const int status = check ? runCheck(options, index) : runAddress(options, index);
    // A full disk or a closed pipe must not pass for success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw ToolError("出力に書き込めません");
    return status;
}
