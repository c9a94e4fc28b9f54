#include "ToolUpdate.h"

#include "OnlineUpdate.h"
#include "ProfileFile.h"
#include "ToolCommon.h"
#include "text/Cp932.h"

#include <QCoreApplication>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kUsage
    = "使い方: kivona-tool update [--data DIR] [--url URL] [--office-url URL] [--stall-timeout SECONDS]";

// The national data was updated, the office list was not.
constexpr int kOfficesFailed = 3;

// A scheduled run must end: no byte from the server for this long fails it.
constexpr int kDefaultStallSeconds = 90;

// Whole seconds, 0 (no limit) or more.
int stallSecondsOf(const std::optional<std::string>& text)
{
    if (!text) return kDefaultStallSeconds;
    int seconds = -1;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, seconds);
    if (ec != std::errc() || ptr != end || seconds < 0)
        throw ToolError("--stall-timeout には 0 以上の秒数を指定してください (0 で無制限): " + *text);
    return seconds;
}

int failure(const std::string& message, const QString& reason)
{
    std::string line = "kivona-tool: " + message;
    if (!reason.isEmpty()) line += " (" + reason.toStdString() + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
    return 2;
}

} // namespace

int toolUpdate(int argc, char** argv)
{
    std::optional<std::string> dataOption;
    std::optional<std::string> url;
    std::optional<std::string> officeUrl;
    int stallSeconds = kDefaultStallSeconds;
    try {
        const ToolOptions options(argc, argv,
            { { "--data", ToolOptions::Kind::Value }, { "--url", ToolOptions::Kind::Value },
                { "--office-url", ToolOptions::Kind::Value }, { "--stall-timeout", ToolOptions::Kind::Value } });
        if (!options.words().empty()) throw ToolError("update に余分な引数があります: " + options.words()[0]);
        dataOption = options.value("--data");
        url = options.value("--url");
        officeUrl = options.value("--office-url");
        stallSeconds = stallSecondsOf(options.value("--stall-timeout"));
    } catch (const ToolError& e) {
        return failure(std::string(e.what()) + "（" + kUsage + "）", {});
    }

    // The network layer needs an application object; a test may already have one.
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        static int qtArgc = 1;
        static char name[] = "kivona-tool";
        static char* qtArgv[] = { name, nullptr };
        app = std::make_unique<QCoreApplication>(qtArgc, qtArgv);
    }

    fs::path folder;
    try {
        folder = dataOption ? fs::path(*dataOption) : DefaultDataFolder(ToolFolderOfHelper(ExecutableFolder()), true);
    } catch (const std::exception& e) {
        return failure(e.what(), {});
    }

    // The settings file is code page 932; the command line is UTF-8.
    const QString address = QString::fromStdString(url ? *url : Cp932ToUtf8(ReadZipFileURL(folder)));

    ListUpdate update;
    update.setStallTimeout(std::chrono::seconds(stallSeconds));
    const bool terminal = isatty(STDERR_FILENO);
    bool progressShown = false;
    qint64 total = -1;
    if (terminal) {
        QObject::connect(&update, &ListUpdate::workBegin, &update, [&](qint64 length) { total = length; });
        QObject::connect(&update, &ListUpdate::work, &update, [&](qint64 received) {
            if (total > 0)
                std::fprintf(stderr, "\rダウンロード中 %lld / %lld バイト", static_cast<long long>(received),
                    static_cast<long long>(total));
            else
                std::fprintf(stderr, "\rダウンロード中 %lld バイト", static_cast<long long>(received));
            progressShown = true;
        });
    }

    // An address given for one run (--url) is a run of the national list
    // alone, unless --office-url names the office list's address too.
    const OnlineUpdatePlan plan { address,
        QString::fromStdString(
            officeUrl ? *officeUrl : (url ? std::string() : Cp932ToUtf8(ReadOfficeFileURL(folder)))) };
    OnlineUpdateSteps steps;
    steps.downloaded = [&] {
        if (progressShown) std::fputc('\n', stderr);
        progressShown = false;
    };
    OnlineUpdateOutcome outcome;
    try {
        outcome = RunOnlineUpdate(update, folder, plan, steps);
    } catch (const std::exception& e) {
        // UpdateError for a local file problem; anything else (memory, say)
        // is reported the same way rather than ending the process.
        if (progressShown) std::fputc('\n', stderr);
        return failure(e.what(), {});
    }
    if (progressShown) std::fputc('\n', stderr);
    switch (outcome.stage) {
    case OnlineUpdateOutcome::Stage::DownloadFailed:
        return failure("ダウンロードに失敗しました。", outcome.reason);
    case OnlineUpdateOutcome::Stage::ConvertFailed:
        return failure("変換中にエラーが発生しました", outcome.reason);
    default:
        break;
    }
    // What the new list changed, beside the progress rather than in the output.
    if (!outcome.changes.empty()) std::fprintf(stderr, "%s\n", outcome.changes.c_str());
    if (outcome.stage == OnlineUpdateOutcome::Stage::OfficesFailed) {
        std::puts("終了しました");
        failure(kOfficesNotUpdated, outcome.reason);
        return kOfficesFailed;
    }
    std::puts("終了しました");
    return 0;
}
