// The online update without a window: the download of the list archive, its
// extraction and the import, one after another on the caller's thread. The
// update window and `kivona-tool update` both run it.
//
// The download waits in a local event loop, so a window stays painted and can
// follow the progress while it runs.
#pragma once

#include "KivonaError.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <stdexcept>

class QIODevice;
class QNetworkReply;

// A local file problem (the download file cannot be created or kept): shown
// by the standard error box, not as a failed download.
class UpdateError : public KivonaError {
public:
    using KivonaError::KivonaError;
};

inline constexpr const char* kArchiveFileName = "ken_all.lzh";

class ListUpdate : public QObject {
    Q_OBJECT
public:
    enum class Result { Done, DownloadFailed, ExtractFailed, ImportFailed };

    explicit ListUpdate(QObject* parent = nullptr);

    // The length the server announced (-1 when it did not), then the bytes
    // received so far, while the download runs.
    std::function<void(qint64)> onLength;
    std::function<void(qint64)> onReceived;

    // HEAD, then GET of `url`, the body written to `stream`. 0 on success, -1
    // on any failure (empty or malformed address, network error, a status
    // outside 2xx, redirects included, a body shorter than announced, a
    // cancel); reason() then says why.
    int DownloadZipData(const QString& url, QIODevice& stream);

    // The whole sequence in `folder`: the download replaces folder/ken_all.lzh
    // only when complete, then the list is extracted there and imported into
    // the data files there. Local file errors throw UpdateError.
    Result run(const QString& url, const std::filesystem::path& folder);

    // Ends a running download as a failure. Harmless when none runs.
    void cancel();
    bool isDownloading() const { return !current.isNull(); }

    // Why the last failure happened (UTF-8, Japanese), for a status or a log.
    const QString& reason() const { return lastReason; }

private:
    bool wait(QNetworkReply* reply);

    QPointer<QNetworkReply> current;
    bool cancelled = false;
    QString lastReason;
};
