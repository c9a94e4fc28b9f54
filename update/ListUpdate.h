// The online update without a window: the download of the list archive, then
// its extraction and the import, on the caller's thread. The update window and
// `kivona-tool update` both run it.
//
// The download waits in a local event loop, so a window stays painted and can
// follow the progress while it runs.
#pragma once

#include "ExtractLzh.h"
#include "ListTransfer.h"
#include "base/KivonaError.h"
#include "files/DataFolderNames.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>

class QIODevice;

// A local file problem (the download file cannot be created or kept): shown
// by the standard error box, not as a failed download.
class UpdateError : public KivonaError {
public:
    using KivonaError::KivonaError;
};

class ListUpdate : public QObject {
    Q_OBJECT
public:
    explicit ListUpdate(QObject* parent = nullptr);
    ~ListUpdate() override;

    // HEAD, then GET of `url`, the body written to `stream`. 0 on success, -1
    // on any failure (empty or malformed address, network error, a status
    // outside 2xx, redirects included, a body shorter or longer than announced
    // or beyond maxBytes(), a stall, a write error, a cancel); reason() then
    // says why.
    int DownloadZipData(const QString& url, QIODevice& stream);
    // Why the last DownloadZipData failed (UTF-8, Japanese).
    const QString& reason() const { return lastReason; }

    // The download into folder/ken_all.lzh, which it replaces only when
    // complete. False with the reason on a failed download; a local file
    // problem throws UpdateError.
    bool download(const QString& url, const std::filesystem::path& folder, QString* reason);
    // The same into folder/`archiveName`.
    bool download(const QString& url, const std::filesystem::path& folder, const char* archiveName, QString* reason);

    // Extracts the downloaded archive in `folder` and imports its list into the
    // data files there; the list is kept there as KEN_ALL.CSV only when the
    // import succeeded. False with the reason otherwise; the data files and a
    // KEN_ALL.CSV already there are then as they were.
    bool convert(const std::filesystem::path& folder, QString* reason);

    // The office step, after the national one: the download of `url` into
    // folder/jigyosyo.zip, the extraction of its office list and the import
    // into the office files, which change only when all of it succeeded (the
    // national files are never touched). False with the reason otherwise; a
    // local file problem is a failure here too, since the national step has
    // already succeeded.
    bool updateOffices(const QString& url, const std::filesystem::path& folder, QString* reason);

    // Ends a running download as a failure. Harmless when none runs.
    void cancel();
    bool isDownloading() const;

    // No byte for this long ends the download as a failure; zero (the default)
    // waits as long as the server keeps the connection open.
    void setStallTimeout(std::chrono::milliseconds timeout) { stallTimeout = timeout; }
    // The largest body accepted, announced or not.
    void setMaxBytes(qint64 bytes) { maxBytes = bytes; }

Q_SIGNALS:
    // The length the server announced (-1 when it did not), before the body.
    void workBegin(qint64 length);
    // The bytes received so far, as the body arrives.
    void work(qint64 received);
    // The whole body has arrived and was written.
    void workEnd(qint64 received);

private:
    // Made at the first download.
    std::unique_ptr<ListTransfer> transfer;
    QString lastReason;
    std::chrono::milliseconds stallTimeout { 0 };
    qint64 maxBytes = static_cast<qint64>(kMaxListBytes);
};
