#include "ListUpdate.h"

#include "ExtractLzh.h"
#include "U_EOrpex.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

#include <memory>

namespace fs = std::filesystem;

namespace {

QString nativeName(const fs::path& p)
{
    return QFile::decodeName(QByteArray::fromStdString(p.string()));
}

int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

ListUpdate::ListUpdate(QObject* parent)
    : QObject(parent)
{
}

void ListUpdate::cancel()
{
    cancelled = true;
    if (current) current->abort();
}

// True when the reply ended with a 2xx status and no error.
bool ListUpdate::wait(QNetworkReply* reply)
{
    current = reply;
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    current = nullptr;
    if (cancelled) {
        lastReason = "ダウンロードが中止されました。";
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        lastReason = "通信エラー: " + reply->errorString();
        return false;
    }
    const int status = statusOf(reply);
    if (status < 200 || status > 299) {
        // A redirect is a failure too: the address is used exactly as configured.
        lastReason = QString("サーバーの応答が %1 %2 でした。")
                         .arg(status)
                         .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        return false;
    }
    return true;
}

int ListUpdate::DownloadZipData(const QString& url, QIODevice& stream)
{
    cancelled = false;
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

    std::unique_ptr<QNetworkReply> head(net.head(request));
    if (!wait(head.get())) return -1;
    bool known = false;
    const qint64 length = head->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    head.reset();
    if (onLength) onLength(known ? length : -1);

    std::unique_ptr<QNetworkReply> get(net.get(request));
    bool writeFailed = false;
    qint64 received = 0;
    auto drain = [&] {
        const QByteArray chunk = get->readAll();
        if (chunk.isEmpty() || writeFailed) return;
        if (stream.write(chunk) != chunk.size()) {
            writeFailed = true;
            lastReason = "ダウンロードしたデータを書き込めません: " + stream.errorString();
            get->abort();
            return;
        }
        received += chunk.size();
        if (onReceived) onReceived(received);
    };
    // Written as it arrives, so the archive never sits in memory whole.
    connect(get.get(), &QNetworkReply::readyRead, this, drain);
    const bool ok = wait(get.get());
    if (writeFailed) return -1;
    if (!ok) return -1;
    drain();
    if (writeFailed) return -1;
    bool announced = false;
    const qint64 expected = get->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
    if (announced && received != expected) {
        lastReason = QString("受信したデータが途中で切れています (%1 / %2 バイト)。").arg(received).arg(expected);
        return -1;
    }
    if (onReceived) onReceived(received);
    return 0;
}

ListUpdate::Result ListUpdate::run(const QString& url, const fs::path& folder)
{
    const fs::path archive = folder / kArchiveFileName;
    {
        // The previous archive is replaced only by a complete download.
        QSaveFile stream(nativeName(archive));
        if (!stream.open(QIODevice::WriteOnly))
            throw UpdateError("ダウンロード先のファイル「" + archive.string() + "」を作れません。("
                + stream.errorString().toStdString() + ")");
        if (DownloadZipData(url, stream) != 0) return Result::DownloadFailed;
        if (!stream.commit())
            throw UpdateError("ダウンロードしたファイル「" + archive.string() + "」を保存できません。("
                + stream.errorString().toStdString() + ")");
    }

    fs::path list;
    try {
        list = ExtractLzh(archive, folder);
    } catch (const ExtractError& e) {
        lastReason = QString::fromUtf8(e.what());
        return Result::ExtractFailed;
    }

    std::string why;
    if (!ImportKenAll(list, folder, &why)) {
        lastReason = QString::fromStdString(why);
        return Result::ImportFailed;
    }
    lastReason.clear();
    return Result::Done;
}
