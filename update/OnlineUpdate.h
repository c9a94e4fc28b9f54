// The online update's sequence, written once for the update window and
// `kivona-tool update`: the national list downloaded and converted, then the
// office list when an address is given for it, with the outcome and what the
// new list changed. The faces show progress (ListUpdate's signals) and the
// outcome; a local file problem of the national step throws UpdateError.
#pragma once

#include "ListUpdate.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <string>

struct OnlineUpdatePlan {
    QString url;
    // Empty: the national list alone.
    QString officeUrl;
};

struct OnlineUpdateSteps {
    // After the download, whatever its result (a progress line ends here).
    std::function<void()> downloaded;
    // Runs a step that blocks (the conversion, the office update): a window
    // shows the wait cursor around it.
    std::function<void(const std::function<void()>& step)> blocking;
    // Before the office list's download.
    std::function<void()> officesStarting;
};

struct OnlineUpdateOutcome {
    enum class Stage {
        DownloadFailed, // "ダウンロードに失敗しました。": the data files are as they were
        ConvertFailed, // "変換中にエラーが発生しました": the same
        OfficesFailed, // the national list is new, the office list is not
        Done,
    };
    Stage stage = Stage::Done;
    // Why the stage failed (UTF-8, Japanese).
    QString reason;
    // What the new national list changed (DataSetChanges.h), for a converted list.
    std::string changes;
    bool nationalUpdated() const { return stage == Stage::OfficesFailed || stage == Stage::Done; }
};

OnlineUpdateOutcome RunOnlineUpdate(ListUpdate& update, const std::filesystem::path& folder,
    const OnlineUpdatePlan& plan, const OnlineUpdateSteps& steps = {});

// The text the faces show when the office step failed after a new national list.
inline constexpr const char* kOfficesNotUpdated
    = "郵便番号データは更新しましたが、事業所の個別郵便番号は更新できませんでした。";
