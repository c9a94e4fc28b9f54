// The online update window: runs the whole update (download, extraction,
// import) each time it is shown, with the download's progress and a final
// status.
#pragma once

#include "ListUpdate.h"

#include <QDialog>

#include <filesystem>

class QLabel;
class QProgressBar;
class QPushButton;

class TF_UpdateOnline : public QDialog {
    Q_OBJECT
public:
    // Updates the data files and reads the address from the settings of `dataFolder`.
    explicit TF_UpdateOnline(std::filesystem::path dataFolder, QWidget* parent = nullptr);

    QProgressBar* PGB;
    QLabel* lblStatus;
    QPushButton* btnClose;
    ListUpdate* IdHTTP;

    void FormActivate();
    void IdHTTPWork(qint64 received);
    void IdHTTPWorkEnd();
    void btnCloseClick();

    // Closing the window (its close box, Esc) during the download cancels it.
    void reject() override;

Q_SIGNALS:
    // The sequence has ended, whatever ended it.
    void sequenceEnded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void IdHTTPWorkBegin(qint64 length);

    const std::filesystem::path dataFolder;
    bool running = false;
    qint64 scale = 1; // bytes per progress step, for archives beyond the bar's int range
};
