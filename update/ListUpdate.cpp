#include "ListUpdate.h"

#include "U_EOrpex.h"
#include "base/SystemErrorText.h"
#include "files/ReplacementFile.h"
#include "offices/OfficeList.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// `bytes` is the announced length, or -1 when the body passed the cap as it arrived.
QString tooLarge(qint64 bytes, qint64 maxBytes)
{
    if (bytes < 0) return QString("ダウンロードしたデータが上限の %1 バイトを超えたため、中止しました。").arg(maxBytes);
    return QString("ダウンロードするファイルが大きすぎます (%1 バイト、上限は %2 バイト)。").arg(bytes).arg(maxBytes);
}

} // namespace

ListUpdate::ListUpdate(QObject* parent)
    : QObject(parent)
{
}

void ListUpdate::abortWith(const QString& why)
{
    if (abortReason.isEmpty()) abortReason = why;
    if (current) current->abort();
}

void ListUpdate::cancel()
{
    if (current) abortWith("ダウンロードが中止されました。");
}

// True when the reply ended with a 2xx status and no error.
bool ListUpdate::wait(QNetworkReply* reply)
{
    current = reply;
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer stall;
        stall.setSingleShot(true);
        if (stallTimeout.count() > 0) {
            const double seconds = std::chrono::duration<double>(stallTimeout).count();
            connect(&stall, &QTimer::timeout, this, [this, seconds] {
                abortWith(
                    QString("%1 秒のあいだサーバーから何も届かないため、ダウンロードを中止しました。").arg(seconds));
            });
            auto restart = [&stall, this] { stall.start(stallTimeout); };
            connect(reply, &QNetworkReply::metaDataChanged, &stall, restart);
            connect(reply, &QNetworkReply::downloadProgress, &stall, restart);
            stall.start(stallTimeout);
        }
        loop.exec();
    }
    current = nullptr;
    // Our own reason first: an abort for it leaves only "Operation canceled" in the reply.
    if (!abortReason.isEmpty()) {
        lastReason = abortReason;
        return false;
    }
    const int status = statusOf(reply);
    const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (status >= 300 && status <= 399) {
        // The address is used exactly as configured; the new one is named so
        // that the user can put it into the settings.
        const QUrl moved = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        lastReason
            = QString("サーバーの応答が %1 %2 でした。ファイルは「%3」へ移されています。")
                  .arg(status)
                  .arg(phrase, reply->hasRawHeader("Location") ? moved.toString() : QString("(移動先の記載なし)"));
        return false;
    }
    if (status != 0 && (status < 200 || status > 299)) {
        lastReason = QString("サーバーの応答が %1 %2 でした。").arg(status).arg(phrase);
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        lastReason = "通信エラー: " + reply->errorString();
        return false;
    }
    return true;
}

int ListUpdate::DownloadZipData(const QString& url, QIODevice& stream)
{
    abortReason.clear();
    lastReason.clear();
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    // Only web addresses: the network layer would also read local files.
    if (url.isEmpty() || !address.isValid() || (scheme != "http" && scheme != "https") || address.host().isEmpty()) {
        lastReason = url.isEmpty() ? QString("ダウンロード元の URL が設定されていません。")
                                   : "ダウンロード元の URL「" + url + "」が正しくありません。";
        return -1;
    }

    QNetworkAccessManager net;
    net.setCookieJar(new QNetworkCookieJar(&net));
    net.setProxy(QNetworkProxy::NoProxy);
    net.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, "Mozilla/3.0 (compatible; Indy Library)");
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/html");

    qint64 announced = -1;
    {
        std::unique_ptr<QNetworkReply> head(net.head(request));
        if (!wait(head.get())) return -1;
        bool known = false;
        const qint64 length = head->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known) announced = length;
    }
    if (announced > maxBytes) {
        lastReason = tooLarge(announced, maxBytes);
        return -1;
    }
    Q_EMIT workBegin(announced);

    qint64 received = 0;
    std::unique_ptr<QNetworkReply> get(net.get(request));
    get->setReadBufferSize(1024 * 1024);
    // Without a length from HEAD, the one GET announces is held to as well.
    connect(get.get(), &QNetworkReply::metaDataChanged, this, [&] {
        bool known = false;
        const qint64 length = get->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (!known || announced >= 0 || statusOf(get.get()) / 100 != 2) return;
        if (length > maxBytes)
            abortWith(tooLarge(length, maxBytes));
        else
            announced = length;
    });
    auto drain = [&] {
        const QByteArray chunk = get->readAll();
        if (chunk.isEmpty() || !abortReason.isEmpty() || statusOf(get.get()) / 100 != 2) return;
        // Bounded whether or not a length was announced: an endless body stops here.
        if (announced >= 0 && received + chunk.size() > announced) {
            abortWith(QString("サーバーが予告した長さ (%1 バイト) より多くのデータが届きました。").arg(announced));
            return;
        }
        if (received + chunk.size() > maxBytes) {
            abortWith(tooLarge(-1, maxBytes));
            return;
        }
        if (stream.write(chunk) != chunk.size()) {
            abortWith("ダウンロードしたデータを書き込めません: " + stream.errorString());
            return;
        }
        received += chunk.size();
        Q_EMIT work(received);
    };
    // Written as it arrives, so the archive never sits in memory whole.
    connect(get.get(), &QNetworkReply::readyRead, this, drain);
    if (!wait(get.get())) return -1;
    drain();
    if (!abortReason.isEmpty()) {
        lastReason = abortReason;
        return -1;
    }
    if (announced >= 0 && received != announced) {
        lastReason = QString("受信したデータが途中で切れています (%1 / %2 バイト)。").arg(received).arg(announced);
        return -1;
    }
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
