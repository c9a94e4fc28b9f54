#include "U_UpdateOnLine.h"

#include "OnlineUpdate.h"
#include "Platform.h"
#include "ProfileFile.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <climits>

TF_UpdateOnline::TF_UpdateOnline(std::filesystem::path dataFolder_, QWidget* parent)
    : QDialog(parent)
    , dataFolder(std::move(dataFolder_))
{
    setObjectName("F_UpdateOnline");
    setWindowTitle("オンライン更新");

    PGB = new QProgressBar(this);
    PGB->setObjectName("PGB");
    PGB->setTextVisible(false);
    lblStatus = new QLabel("終了しました", this);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setAlignment(Qt::AlignCenter);
    btnClose = new QPushButton("閉じる", this);
    btnClose->setObjectName("btnClose");
    btnClose->setAutoDefault(false);
    IdHTTP = new ListUpdate(this);
    IdHTTP->setObjectName("IdHTTP");

    auto* box = new QVBoxLayout(this);
    box->addWidget(PGB);
    box->addWidget(lblStatus);
    box->addWidget(btnClose, 0, Qt::AlignCenter);
    resize(285, 131);

    connect(IdHTTP, &ListUpdate::workBegin, this, &TF_UpdateOnline::IdHTTPWorkBegin);
    connect(IdHTTP, &ListUpdate::work, this, &TF_UpdateOnline::IdHTTPWork);
    connect(IdHTTP, &ListUpdate::workEnd, this, &TF_UpdateOnline::IdHTTPWorkEnd);
    connect(btnClose, &QPushButton::clicked, this, guarded(this, &TF_UpdateOnline::btnCloseClick));
}

void TF_UpdateOnline::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // After the window is on screen, so it is painted while the update runs.
    QMetaObject::invokeMethod(this, guarded(this, &TF_UpdateOnline::FormActivate), Qt::QueuedConnection);
}

void TF_UpdateOnline::FormActivate()
{
    if (running || !isVisible()) return;
    running = true;
    btnClose->setEnabled(false);
    lblStatus->setVisible(false);
    lblStatus->setToolTip(QString());
    PGB->setRange(0, 1);
    PGB->setValue(0);
    // The close button comes back however the sequence ends, an exception included.
    const auto finish = qScopeGuard([this] {
        btnClose->setEnabled(true);
        running = false;
        if (PGB->maximum() == 0) PGB->setRange(0, 1); // a failed download stops the busy bar, empty
        Q_EMIT sequenceEnded();
    });

    // Read anew each time: the file may have been edited since the last update.
    const OnlineUpdatePlan plan { fromCp932(ReadZipFileURL(dataFolder)), fromCp932(ReadOfficeFileURL(dataFolder)) };
    OnlineUpdateSteps steps;
    steps.blocking = [this](const std::function<void()>& step) {
        // The conversion blocks the window: the wait cursor, and the bar
        // painted in its final state before the window stops painting.
        WaitCursor wait;
        PGB->repaint();
        step();
    };
    steps.officesStarting = [this] {
        PGB->setRange(0, 1);
        PGB->setValue(0);
    };
    const OnlineUpdateOutcome outcome = RunOnlineUpdate(*IdHTTP, dataFolder, plan, steps);
    // The boxes keep their short texts; the reason is in their details.
    switch (outcome.stage) {
    case OnlineUpdateOutcome::Stage::DownloadFailed:
        Dialogs::message(this, "ダウンロードに失敗しました。", QString(), outcome.reason);
        return;
    case OnlineUpdateOutcome::Stage::ConvertFailed:
        // The data files are still the previous ones: the import replaces them only when it succeeds.
        // The importer's word, and under it why, in Japanese.
        Dialogs::warning(this, "fail\n" + outcome.reason);
        lblStatus->setText("変換中にエラーが発生しました");
        lblStatus->setToolTip(outcome.reason);
        break;
    case OnlineUpdateOutcome::Stage::OfficesFailed:
    case OnlineUpdateOutcome::Stage::Done:
        lblStatus->setText("終了しました");
        // What the new list changed, one hover away as a failure's reason is.
        lblStatus->setToolTip(QString::fromStdString(outcome.changes));
        // The national data is new whatever happened to the office list, whose files stay as they were.
        if (outcome.stage == OnlineUpdateOutcome::Stage::OfficesFailed)
            Dialogs::message(
                this, "終了しました", QString(), QString::fromUtf8(kOfficesNotUpdated) + "\n" + outcome.reason);
        break;
    }
    lblStatus->setVisible(true);
}

void TF_UpdateOnline::IdHTTPWorkBegin(qint64 length)
{
    scale = 1;
    if (length <= 0) {
        PGB->setRange(0, 0); // length unknown: a busy bar, and the download goes on
        return;
    }
    while (length / scale > INT_MAX)
        scale *= 1024;
    PGB->setRange(0, static_cast<int>(length / scale));
    PGB->setValue(0);
}

void TF_UpdateOnline::IdHTTPWork(qint64 received)
{
    if (PGB->maximum() > 0) PGB->setValue(static_cast<int>(std::min<qint64>(received / scale, PGB->maximum())));
}

void TF_UpdateOnline::IdHTTPWorkEnd()
{
    // A complete download ends the bar full, a busy bar (no length announced) included.
    if (PGB->maximum() == 0) PGB->setRange(0, 1);
    PGB->setValue(PGB->maximum());
}

void TF_UpdateOnline::btnCloseClick()
{
    close();
}

void TF_UpdateOnline::reject()
{
    if (running) IdHTTP->cancel();
    QDialog::reject();
}
