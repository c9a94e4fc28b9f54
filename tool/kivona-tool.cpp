// kivona-tool: the postal data store from the command line, for scripts,
// tests and benchmarks. Text in and out is UTF-8; the data files stay code
// page 932.
#include "ExtractLzh.h"
#include "Operations.h"
#include "ProfileFile.h"
#include "ToolAddress.h"
#include "ToolCommon.h"
#include "U_EOrpex.h"
#include "base/SystemErrorText.h"
#include "files/DataFolderRule.h"
#include "lists/DataSetChanges.h"
#include "offices/OfficeList.h"
#include "text/Cp932.h"
#include "text/TextFold.h"
#include "text/WrittenText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kFound = 0;
constexpr int kNothingFound = 1;
constexpr int kError = 2;

const char* const kUsage = "使い方:\n"
                           "  kivona-tool import FILE [--data DIR]\n"
                           "      KEN_ALL.CSV か JIGYOSYO.CSV（またはそれを収めた LZH/ZIP 書庫）を\n"
                           "      データファイルに変換する（どちらの一覧かは中身で判断）\n"
                           "  kivona-tool lookup [--data DIR] CODE...\n"
                           "      郵便番号ごとに「7 桁の郵便番号<TAB>住所」を 1 行ずつ表示する（全角数字、〒、\n"
                           "      3 桁目の後のハイフンも可。誤った郵便番号は 1 つずつ報告し、ほかは表示する）\n"
                           "      （町域の後に事業所を「住所　事業所名」で）\n"
                           "  kivona-tool search [--data DIR] [--pref NAME]... [--loose] TEXT\n"
                           "      市区町村名と町域名に TEXT を含む町域を表示する（--pref で都道府県を限定、\n"
                           "      --loose で読みと表記ゆれも検索し、事業所名とその読みも検索）\n"
                           "  kivona-tool info [--data DIR]\n"
                           "      データフォルダ、更新先 URL、郵便番号データの日付と件数を表示する\n"
                           "  kivona-tool address [--data DIR] [TEXT...|-]\n"
                           "      書かれた住所ごとに「CODE<TAB>住所<TAB>一致の仕方」を候補の良い順に表示する\n"
                           "      （TEXT がないか - なら標準入力から 1 行に 1 つ）\n"
                           "  kivona-tool check [--data DIR] [--address-column N] [--code-column N] FILE|-\n"
                           "      住所録の CSV に判定と郵便番号の 2 列を足して表示する（列は 1 から数える）\n"
                           "  kivona-tool update [--data DIR] [--url URL] [--stall-timeout SECONDS]\n"
                           "                     [--office-url URL]\n"
                           "      設定の URL から一覧を取得して変換する（90 秒受信がなければ中止、0 で無制限）\n"
                           "      設定に OfficeURL があれば続けて事業所の一覧も（--url だけのときは行わない）\n"
                           "  kivona-tool --help\n"
                           "DIR の既定は、このプログラムのフォルダにデータか kivona.ini があればそのフォルダ、\n"
                           "なければ $XDG_DATA_HOME/kivona（既定は ~/.local/share/kivona）。\n"
                           "終了コード: 0 成功（見つかった）、1 見つからなかった、2 エラー（lookup で誤った郵便番号が\n"
                           "1 つでもあったときも）、3 update で全国の一覧は更新したが事業所の一覧は更新できなかった\n";

int fail(const std::string& message)
{
    std::fprintf(stderr, "kivona-tool: %s\n", message.c_str());
    return kError;
}

struct Options {
    std::optional<fs::path> dataDir;
    std::vector<std::string> prefectures;
    std::vector<std::string> words;
    bool loose = false;
};

Options parseOptions(int argc, char** argv, bool isSearch)
{
    using Kind = ToolOptions::Kind;
    const ToolOptions parsed = isSearch
        ? ToolOptions(argc, argv, { { "--data", Kind::Value }, { "--pref", Kind::Values }, { "--loose", Kind::Flag } })
        : ToolOptions(argc, argv, { { "--data", Kind::Value } });
    Options options;
    if (const auto data = parsed.value("--data")) options.dataDir = *data;
    options.prefectures = parsed.values("--pref");
    options.loose = isSearch && parsed.flag("--loose");
    options.words = parsed.words();
    return options;
}

std::string cp932(const std::string& utf8, const char* what)
{
    auto converted = Utf8ToCp932(utf8);
    if (!converted) throw ToolError(std::string(what) + "にシフト JIS で表せない文字があります: " + utf8);
    return *converted;
}

// The readers need all their files in the data folder. A file that is there
// but unreadable (a link loop, a FIFO) is left to the store, whose message says
// what is wrong with it, and so is a set that an import is replacing or left
// half replaced: the store repairs it or waits for it.
void checkDataFolder(const fs::path& folder, std::initializer_list<const char*> needed)
{
    if (ImportPending(folder)) return;
    for (const char* name : needed) {
        std::error_code ec;
        const fs::path file = folder / name;
        if (fs::status(file, ec).type() == fs::file_type::not_found)
            throw ToolError("データファイルがありません: " + file.string() + "（先に import を実行してください）");
    }
}

// Standard output in UTF-8, converted a block at a time rather than a line at a time.
class Utf8Output {
    // Small enough that the buffers come back from the heap each time instead
    // of fresh pages from the system.
    static constexpr std::size_t kFlushBytes = 32 * 1024;

public:
    ~Utf8Output() { flush(); }
    void append(std::string_view cp932Text)
    {
        pending += cp932Text;
        if (pending.size() >= kFlushBytes) flush();
    }
    void flush()
    {
        if (pending.empty()) return;
        // One buffer for every block, grown only for a block longer than any before.
        if (utf8.size() < Cp932Utf8Room(pending.size())) utf8.resize(Cp932Utf8Room(pending.size()));
        std::fwrite(utf8.data(), 1, Cp932ToUtf8(pending, utf8.data()), stdout);
        pending.clear();
    }

private:
    std::string pending;
    std::string utf8;
};

// The import id of the national set in `folder`; empty when it has none.
std::string importIdIn(const fs::path& folder)
{
    try {
        return ReadDataSetInfo(folder).importId;
    } catch (const StoreError&) {
        return {};
    }
}

int runImport(const Options& options)
{
    if (options.words.size() != 1) throw ToolError("import には入力ファイルを 1 つ指定してください");
    const fs::path input = options.words[0];
    const fs::path out = *options.dataDir;
    try {
        CreateDataFolders(out);
    } catch (const StoreFileError& e) {
        throw ToolError("データフォルダを作成できません: " + out.string() + "（" + e.code().message() + "）");
    }

    std::string reason;
    const SetChangeReport report(out);
    const std::string setBefore = importIdIn(out);
    std::string note;
    const bool ok = ImportListFile(input, out, &reason, &note);
    if (!ok) throw ToolError("変換に失敗しました: " + reason);
    if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
    // An office list leaves the national set as it was: its count is said instead.
    if (importIdIn(out) == setBefore) {
        std::fprintf(stderr, "事業所 %lld 件を取り込みました。\n", static_cast<long long>(CheckOfficeSet(out).offices));
        return kFound;
    }
    // Standard output stays empty: what changed is said beside the errors.
    if (const std::string changes = report.afterImport(); !changes.empty())
        std::fprintf(stderr, "%s\n", changes.c_str());
    return kFound;
}

int runLookup(const Options& options)
{
    if (options.words.empty()) throw ToolError("lookup には郵便番号を指定してください");
    const fs::path& folder = *options.dataDir;
    // A code as people write it (１００－０００１, 〒100-0001); each bad one is
    // reported on its own line and the others are still answered.
    std::vector<std::string> codes;
    codes.reserve(options.words.size());
    bool bad = false;
    for (const std::string& word : options.words) {
        const auto bytes = Utf8ToCp932(word);
        const WrittenCode code = bytes ? ReadWrittenCode(*bytes) : WrittenCode { 0, WrittenCodeFault::Letters };
        if (code.ok()) {
            codes.push_back(FormatZip7(code.value));
        } else {
            fail(WrittenCodeMessage(word, code.fault));
            bad = true;
        }
    }
    if (codes.empty()) return kError;
    checkDataFolder(folder, { kTownFile, kZipIndexFile });
    bool found = false;
    std::optional<std::string> officeError;
    Utf8Output out;
    // All codes in one operation, from one open set.
    LookUpCodes(folder, codes, [&](const CodeAnswer& answer) {
        const std::string code = FormatZip7(answer.code);
        for (const std::string& line : answer.lines) {
            out.append(code);
            out.append("\t");
            out.append(line);
            out.append("\n");
        }
        found = found || !answer.lines.empty();
        // An office set that cannot be read is said once; the towns are still answered.
        if (!answer.officeError.empty() && !officeError) {
            officeError = answer.officeError;
            fail(*officeError);
        }
    });
    // Nothing found is no answer when the offices could not be looked at.
    if (bad || (officeError && !found)) return kError;
    return found ? kFound : kNothingFound;
}

int runInfo(const Options& options)
{
    if (!options.words.empty()) throw ToolError("info に余分な引数があります: " + options.words[0]);
    const fs::path& folder = *options.dataDir;
    std::printf("データフォルダ: %s\n", folder.c_str());
    // The address is shown even when the set cannot be read: an update is then the way out.
    const DataSetReport report = DescribeDataSet(folder);
    if (report.national) {
        const DataSetInfo& info = *report.national;
        std::printf("郵便番号データの日付: %s\n", ListDateText(info).c_str());
        std::printf("件数: 都道府県 %s、市区町村 %s、町域 %s\n", GroupedNumber(info.prefectures).c_str(),
            GroupedNumber(info.cities).c_str(), GroupedNumber(info.towns).c_str());
    }
    // The office list, a set of its own, only where one was imported.
    if (report.offices.present) {
        DataSetInfo dated;
        dated.listDate = report.offices.listDate;
        std::printf("事業所データの日付: %s、件数: 事業所 %s\n", ListDateText(dated).c_str(),
            GroupedNumber(report.offices.offices).c_str());
    }
    std::optional<std::string> unreadable;
    if (!report.nationalError.empty())
        unreadable = report.nationalError;
    else if (!report.officeError.empty())
        unreadable = report.officeError;
    const std::string url = Cp932ToUtf8(ReadZipFileURL(folder));
    std::printf("更新先 URL: %s\n", url.empty() ? "（設定されていません）" : url.c_str());
    if (unreadable) throw ToolError(*unreadable);
    return kFound;
}

int runSearch(const Options& options)
{
    if (options.words.size() != 1) throw ToolError("search には検索する文字列を 1 つ指定してください");
    checkDataFolder(*options.dataDir, { kPrefectureFile, kCityFile, kTownFile });
    // The prefectures and every hit from one open set.
    const auto set = std::make_shared<const OpenSet>(*options.dataDir, SearchParts(options.loose));
    const std::vector<TPrefectureRec>& all = set->prefectures();

    std::vector<TPrefectureRec> chosen;
    if (options.prefectures.empty()) {
        chosen = all;
    } else {
        std::vector<bool> selected(all.size(), false);
        for (const std::string& name : options.prefectures) {
            const std::string wanted = cp932(name, "都道府県名");
            bool known = false;
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (all[i].Name.view() == wanted) {
                    selected[i] = true;
                    known = true;
                }
            }
            if (!known) throw ToolError("都道府県が見つかりません: " + name);
        }
        // In data-file order, as the window lists them.
        for (std::size_t i = 0; i < all.size(); ++i)
            if (selected[i]) chosen.push_back(all[i]);
    }

    bool found = false;
    Utf8Output out;
    // The loose search first writes what the code page lacks (ゔ) as it holds it.
    const auto loose = LooseSearchTextToCp932(options.words[0]);
    const std::string text = options.loose && loose ? *loose : cp932(options.words[0], "検索文字列");
    AddressIndexCache indexes;
    SearchAddresses(set, { text, std::move(chosen), options.prefectures.empty(), options.loose }, indexes,
        [&](std::string_view line) {
            out.append(line);
            out.append("\n");
            found = true;
        });
    return found ? kFound : kNothingFound;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kError;
    }
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? kFound : kError;
    }
    int status;
    try {
        const fs::path toolFolder = ExecutableFolder();
        if (command == "update") {
            // By its fixed path: no search path is involved.
            const std::string helper = UpdateHelperPath(toolFolder).string();
            std::vector<char*> args { const_cast<char*>(helper.c_str()) };
            args.insert(args.end(), argv + 2, argv + argc);
            args.push_back(nullptr);
            ::execv(helper.c_str(), args.data());
            throw ToolError(
                std::string(kUpdateHelperName) + " を起動できません: " + helper + "（" + SystemErrorText(errno) + "）");
        }
        if (command == "address" || command == "check")
            return RunAddressCommand(command, argc - 2, argv + 2, toolFolder);
        const bool isSearch = command == "search";
        if (command != "import" && command != "lookup" && command != "info" && !isSearch)
            throw ToolError("不明なコマンドです: " + std::string(command) + "（--help で使い方を表示）");
        Options options = parseOptions(argc - 2, argv + 2, isSearch);
        // import fills the folder itself; the others need the installed list converted first.
        if (!options.dataDir) options.dataDir = DefaultDataFolder(toolFolder, command != "import");
        if (command == "import")
            status = runImport(options);
        else if (command == "lookup")
            status = runLookup(options);
        else if (command == "info")
            status = runInfo(options);
        else
            status = runSearch(options);
    } catch (const std::exception& e) {
        // The program's own errors (KivonaError) carry a message for the user.
        return fail(e.what());
    }
    // A full disk or a closed pipe must not pass for success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return fail("出力に書き込めません");
    return status;
}
