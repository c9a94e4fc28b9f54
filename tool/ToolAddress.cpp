#include "ToolAddress.h"

#include "AddressBook.h"
#include "AddressMatch.h"
#include "Cp932.h"
#include "ToolCommon.h"
#include "U_EOrpex.h"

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
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

int runAddress(const ToolOptions& options, const AddressIndex& index)
{
    if (options.words().empty()) throw ToolError("address には住所を指定してください");
    int status = kFound;
    bool first = true;
    for (const std::string& word : options.words()) {
        if (!first) write("\n");
        first = false;
        const auto text = Utf8ToCp932(word);
        if (!text) {
            std::fprintf(stderr, "kivona-tool: 住所にシフト JIS で表せない文字があります: %s\n", word.c_str());
            status = kNothingFound;
            continue;
        }
        const AddressAnswer answer = index.match(*text);
        if (answer.rows.empty()) status = kNothingFound;
        for (const AddressMatch& row : answer.rows) {
            // Appended piece by piece: GCC 12 warns falsely on the concatenation at -O3.
            std::string line = FormatZip7(row.zip);
            line.append("\t").append(Cp932ToUtf8(row.address)).append("\t").append(row.how).append("\n");
            write(line);
        }
    }
    return status;
}

int columnOption(const ToolOptions& options, const char* name)
{
    const auto value = options.value(name);
    if (!value) return -1;
    int n = 0;
    for (const char c : *value) {
        if (c < '0' || c > '9' || n > 10000)
            throw ToolError(std::string(name).append(" には 1 からの列番号を指定してください"));
        n = n * 10 + (c - '0');
    }
    if (n < 1) throw ToolError(std::string(name).append(" には 1 からの列番号を指定してください"));
    return n - 1;
}

// The input of `check`: standard input for "-", else a regular file only.
std::FILE* openInput(const std::string& name)
{
    return name == "-" ? stdin : OpenCsvFile(name);
}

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
        // The book's byte order mark stays: a spreadsheet reads UTF-8 by it.
        if (!started) {
            started = true;
            if (reader.hadBom) write("\xEF\xBB\xBF");
        }
        if (record.tooLong) {
            flushPending(true);
            std::fprintf(stderr, "kivona-tool: %zu 行目: 1 MiB を超える行は読めません\n", record.line);
            write(record.text);
            std::string ending;
            reader.passRest(write, ending);
            writeState(CheckResult { CheckState::Unreadable, {} }, ending);
            return;
        }
        if (encoding == TextEncoding::Undecided) {
            const TextEncoding shown = reader.hadBom ? TextEncoding::Utf8 : EncodingByContent(record.text);
            if (shown != TextEncoding::Undecided) encoding = shown;
        }
        pendingBytes += record.text.size();
        pending.push_back(std::move(record));
        if (decided() && (pending.size() >= kGuessRows || pendingBytes > kPendingBytes))
            flushPending(true);
        else if (pending.size() >= kMaxPending || pendingBytes > kPendingBytes)
            flushPending(true);
        else if (decided() && guessed)
            flushPending(false);
    }
    void finish() { flushPending(true); }

    std::array<std::size_t, kCheckStateCount> counts {};
    std::size_t rows = 0;

private:
    static constexpr std::size_t kGuessRows = 20;
    static constexpr std::size_t kMaxPending = 1000;
    static constexpr std::size_t kPendingBytes = 8 * 1024 * 1024;

    bool decided() const { return encoding != TextEncoding::Undecided; }

    std::string outputText(std::string_view utf8) const
    {
        if (encoding == TextEncoding::Cp932) return Utf8ToCp932(utf8).value_or(std::string(utf8));
        return std::string(utf8);
    }

    void writeState(const CheckResult& result, std::string_view ending)
    {
        ++counts[static_cast<int>(result.state)];
        ++rows;
        write(",");
        write(CsvField(outputText(CheckStateText(result.state))));
        write(",");
        write(CsvField(result.codeColumn()));
        write(ending);
    }

    void flushPending(bool all)
    {
        if (pending.empty()) return;
        if (!all && !guessed) return;
        if (!guessed) {
            std::vector<std::vector<std::string>> firstRows;
            for (std::size_t i = 0; i < pending.size() && i < kGuessRows; ++i) {
                std::vector<std::string> fields;
                for (const std::string& f : SplitCsvRecord(pending[i].text)) {
                    std::string cp932;
                    FieldToCp932(f, encoding, cp932);
                    fields.push_back(std::move(cp932));
                }
                firstRows.push_back(std::move(fields));
            }
            const CsvColumns guess = GuessColumns(index, firstRows);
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
        if (header) {
            header = false;
            write(",");
            write(outputText("判定"));
            write(",");
            write(outputText("郵便番号"));
            write(record.ending);
            return;
        }
        writeState(CheckRecord(index, record.text, encoding, addressColumn, codeColumn), record.ending);
    }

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
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(in == stdin ? nullptr : in, std::fclose);
    CsvReader reader(in);
    Checker checker(index, addressColumn, codeColumn);
    const bool progress = ::isatty(STDERR_FILENO);
    CsvReader::Record record;
    while (reader.next(record)) {
        checker.add(std::move(record), reader);
        record = {};
        if (progress && checker.rows % 1000 == 0 && checker.rows > 0) std::fprintf(stderr, "\r%zu 行", checker.rows);
    }
    checker.finish();
    if (progress) std::fputs("\r", stderr);
    if (reader.failed()) throw ToolError(std::string(options.words()[0]).append(" を読めません"));
    std::string summary;
    for (int s = 0; s < kCheckStateCount; ++s) {
        if (!summary.empty()) summary += "、";
        summary += CheckStateText(static_cast<CheckState>(s));
        summary.append(" ").append(std::to_string(checker.counts[s])).append("件");
    }
    std::fprintf(stderr, "%zu 行: %s\n", checker.rows, summary.c_str());
    return kFound;
}

} // namespace

int RunAddressCommand(std::string_view command, int argc, const char* const* argv, const fs::path& toolFolder)
{
    using Kind = ToolOptions::Kind;
    const bool check = command == "check";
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
