#include "OnlineUpdate.h"

#include "lists/DataSetChanges.h"

#include <exception>

namespace {

void run(const OnlineUpdateSteps& steps, const std::function<void()>& step)
{
    if (steps.blocking)
        steps.blocking(step);
    else
        step();
}

} // namespace

OnlineUpdateOutcome RunOnlineUpdate(ListUpdate& update, const std::filesystem::path& folder,
    const OnlineUpdatePlan& plan, const OnlineUpdateSteps& steps)
{
    OnlineUpdateOutcome outcome;
    const bool downloaded = update.download(plan.url, folder, &outcome.reason);
    if (steps.downloaded) steps.downloaded();
    if (!downloaded) {
        outcome.stage = OnlineUpdateOutcome::Stage::DownloadFailed;
        return outcome;
    }
    bool converted = false;
    run(steps, [&] {
        const SetChangeReport report(folder);
        converted = update.convert(folder, &outcome.reason);
        if (converted) outcome.changes = report.afterImport();
    });
    if (!converted) {
        // The data files are still the previous ones: the import replaces them only when it succeeds.
        outcome.stage = OnlineUpdateOutcome::Stage::ConvertFailed;
        return outcome;
    }
    outcome.reason.clear();
    if (plan.officeUrl.isEmpty()) return outcome;

    // The office list after the national one; its failure leaves the national data new.
    if (steps.officesStarting) steps.officesStarting();
    bool updated = false;
    run(steps, [&] {
        try {
            updated = update.updateOffices(plan.officeUrl, folder, &outcome.reason);
        } catch (const std::exception& e) {
            outcome.reason = QString::fromUtf8(e.what());
        }
    });
    if (!updated) outcome.stage = OnlineUpdateOutcome::Stage::OfficesFailed;
    return outcome;
}
