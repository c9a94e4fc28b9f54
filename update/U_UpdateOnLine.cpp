#include "U_UpdateOnLine.h"

#include "Platform.h"
#include "ProfileFile.h"
#include "U_EOrpex.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>

TF_UpdateOnline::TF_UpdateOnline(QWidget* parent)
    : QDialog(parent)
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

    IdHTTP->onLength = [this](qint64 length) { IdHTTPWorkBegin(length); };
    IdHTTP->onReceived = [this](qint64 received) { IdHTTPWork(received); };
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
    PGB->setRange(0, 1);
    PGB->setValue(0);
    // The close button comes back however the sequence ends, an exception included.
    struct Finish {
        TF_UpdateOnline* w;
        ~Finish()
        {
            w->btnClose->setEnabled(true);
            w->running = false;
            if (w->PGB->maximum() == 0) w->PGB->setRange(0, 1); // stop the busy bar
            Q_EMIT w->sequenceEnded();
        }
    } finish { this };

    // Read anew each time: the file may have been edited since the last update.
    const QString url = fromCp932(ReadZipFileURL());
    const ListUpdate::Result result = IdHTTP->run(url, DataDir);
    lblStatus->setToolTip(IdHTTP->reason());
    switch (result) {
    case ListUpdate::Result::DownloadFailed:
        Dialogs::message(this, "ダウンロードに失敗しました。");
        return;
    case ListUpdate::Result::ExtractFailed:
    case ListUpdate::Result::ImportFailed:
        // The data files are still the previous ones: the import replaces them only when it succeeds.
        Dialogs::message(this, "fail");
        lblStatus->setText("変換中にエラーが発生しました");
        break;
    case ListUpdate::Result::Done:
        lblStatus->setText("終了しました");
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

void TF_UpdateOnline::btnCloseClick()
{
    close();
}

void TF_UpdateOnline::reject()
{
    if (running) IdHTTP->cancel();
    QDialog::reject();
}
