#include "ListUpdate.h"

#include "U_EOrpex.h"
#include "base/SystemErrorText.h"
#include "files/ReplacementFile.h"
#include "offices/OfficeList.h"

#include <QFile>
#include <QUrl>

#include <memory>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

ListUpdate::ListUpdate(QObject* parent)
    : QObject(parent)
{
}

ListUpdate::~ListUpdate() = default;

void ListUpdate::cancel()
{
    if (transfer) transfer->abort("ダウンロードが中止されました。");
}

bool ListUpdate::isDownloading() const
{
    return transfer && transfer->running();
}

int ListUpdate::DownloadZipData(const QString& url, QIODevice& stream)
{
    lastReason.clear();
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    // Only web addresses: the network layer would also read local files.
    if (url.isEmpty() || !address.isValid() || (scheme != "http" && scheme != "https") || address.host().isEmpty()) {
        lastReason = url.isEmpty() ? QString("ダウンロード元の URL が設定されていません。")
                                   : "ダウンロード元の URL「" + url + "」が正しくありません。";
        return -1;
    }
    if (!transfer) transfer = MakeListTransfer(&lastReason);
    if (!transfer) return -1;

    const ListTransferEvents events {
        [this](qint64 length) { Q_EMIT workBegin(length); },
        [this](qint64 received) { Q_EMIT work(received); },
    };
    qint64 received = 0;
    if (!transfer->fetch(address, stream, { maxBytes, stallTimeout }, events, &received, &lastReason)) return -1;
    Q_EMIT workEnd(received);
    return 0;
}

namespace {

// The downloaded archive as a QIODevice over a ReplacementFile: written beside
// the previous one and renamed over its name only when complete, so a link at
// that name is replaced, never written through. Unbuffered, so a write error
// shows at the chunk that met it.
class ArchiveDevice : public QIODevice {
public:
    explicit ArchiveDevice(const fs::path& target)
        : file(target)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    void commit()
    {
        file.finish();
        file.commit();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        try {
            file.write(data, static_cast<std::size_t>(size));
            return size;
        } catch (const StoreFileError& e) {
            setErrorString(QString::fromStdString(SystemErrorText(e.code().value())));
            return -1;
        }
    }

private:
    ReplacementFile file;
};

// What killed updates left in the data folder: scratch folders and partly
// downloaded archives, each removed only when no living run holds it.
void removeLeftovers(const fs::path& folder)
{
    ScratchFolder::removeStale(folder);
    for (const char* archive : { kArchiveFileName, kOfficeArchiveFileName })
        ReplacementFile::RemoveStaleTemporaries(folder, archive);
}

} // namespace

bool ListUpdate::download(const QString& url, const fs::path& folder, QString* reason)
{
    return download(url, folder, kArchiveFileName, reason);
}

bool ListUpdate::download(const QString& url, const fs::path& folder, const char* archiveName, QString* reason)
{
    const fs::path archive = folder / archiveName;
    removeLeftovers(folder);
    std::unique_ptr<ArchiveDevice> stream;
    try {
        stream = std::make_unique<ArchiveDevice>(archive);
    } catch (const StoreFileError& e) {
        throw UpdateError("ダウンロード先のファイル「" + archive.string() + "」を作れません。("
            + SystemErrorText(e.code().value()) + ")");
    }
    if (DownloadZipData(url, *stream) != 0) {
        if (reason) *reason = lastReason;
        return false;
    }
    try {
        stream->commit();
    } catch (const StoreFileError& e) {
        throw UpdateError("ダウンロードしたファイル「" + archive.string() + "」を保存できません。("
            + SystemErrorText(e.code().value()) + ")");
    }
    return true;
}

namespace {

// Unpacks the downloaded archive beside the data and imports the list in it.
// A failure takes the list away with the scratch folder; a success moves it
// into place by a rename. The data files are already new by then, and the
// list is only a copy for the user, so failing to keep it fails nothing.
template <typename Extract, typename Import>
bool unpackAndImport(const fs::path& folder, const char* archiveName, const char* listName, Extract&& extract,
    Import&& import, QString* reason)
{
    removeLeftovers(folder);
    const ScratchFolder scratch(folder);
    const fs::path list = extract(folder / archiveName, scratch.path());
    std::string why;
    if (!import(list, folder, &why)) {
        if (reason) *reason = QString::fromStdString(why);
        return false;
    }
    std::error_code ignored;
    fs::rename(list, folder / listName, ignored);
    return true;
}

// The update's own errors (download, archive, scratch folder) as its reason.
template <typename Step> bool reportingErrors(QString* reason, Step&& step)
{
    try {
        return step();
    } catch (const KivonaError& e) {
        if (reason) *reason = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace

bool ListUpdate::convert(const fs::path& folder, QString* reason)
{
    return reportingErrors(reason, [&] {
        return unpackAndImport(
            folder, kArchiveFileName, kListFileName,
            [](const fs::path& archive, const fs::path& to) { return ExtractLzh(archive, to); },
            [](const fs::path& list, const fs::path& to, std::string* why) { return ImportKenAll(list, to, why); },
            reason);
    });
}

bool ListUpdate::updateOffices(const QString& url, const fs::path& folder, QString* reason)
{
    return reportingErrors(reason, [&] {
        return download(url, folder, kOfficeArchiveFileName, reason)
            && unpackAndImport(
                folder, kOfficeArchiveFileName, kOfficeListFileName,
                [](const fs::path& archive, const fs::path& to) { return ExtractOfficeList(archive, to); },
                ImportJigyosyo, reason);
    });
}
