// The list download over HTTP with Qt Network: built into the module the
// window loads at its first download, and linked into kivona-tool's helper.
#include "ListTransfer.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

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

class HttpTransfer : public ListTransfer {
public:
    bool fetch(const QUrl& address, QIODevice& stream, const ListTransferLimits& limits,
        const ListTransferEvents& events, qint64* received, QString* reason) override;
    void abort(const QString& why) override
    {
        if (current) abortWith(why);
    }
    bool running() const override { return !current.isNull(); }

private:
    bool wait(QNetworkReply* reply, std::chrono::milliseconds stallTimeout, QString* reason);
    void abortWith(const QString& why);

    // The receiver of the replies' signals.
    QObject context;
    QPointer<QNetworkReply> current;
    QString abortReason; // set before an abort, so the abort's own error does not hide it
};

void HttpTransfer::abortWith(const QString& why)
{
    if (abortReason.isEmpty()) abortReason = why;
    if (current) current->abort();
}

// True when the reply ended with a 2xx status and no error.
bool HttpTransfer::wait(QNetworkReply* reply, std::chrono::milliseconds stallTimeout, QString* reason)
{
    current = reply;
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer stall;
        stall.setSingleShot(true);
        if (stallTimeout.count() > 0) {
            const double seconds = std::chrono::duration<double>(stallTimeout).count();
            QObject::connect(&stall, &QTimer::timeout, &context, [this, seconds] {
                abortWith(
                    QString("%1 秒のあいだサーバーから何も届かないため、ダウンロードを中止しました。").arg(seconds));
            });
            auto restart = [&stall, stallTimeout] { stall.start(stallTimeout); };
            QObject::connect(reply, &QNetworkReply::metaDataChanged, &stall, restart);
            QObject::connect(reply, &QNetworkReply::downloadProgress, &stall, restart);
            stall.start(stallTimeout);
        }
        loop.exec();
    }
    current = nullptr;
    // Our own reason first: an abort for it leaves only "Operation canceled" in the reply.
    if (!abortReason.isEmpty()) {
        *reason = abortReason;
        return false;
    }
    const int status = statusOf(reply);
    const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (status >= 300 && status <= 399) {
        // The address is used exactly as configured; the new one is named so
        // that the user can put it into the settings.
        const QUrl moved = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        *reason = QString("サーバーの応答が %1 %2 でした。ファイルは「%3」へ移されています。")
                      .arg(status)
                      .arg(phrase, reply->hasRawHeader("Location") ? moved.toString() : QString("(移動先の記載なし)"));
        return false;
    }
    if (status != 0 && (status < 200 || status > 299)) {
        *reason = QString("サーバーの応答が %1 %2 でした。").arg(status).arg(phrase);
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        *reason = "通信エラー: " + reply->errorString();
        return false;
    }
    return true;
}

bool HttpTransfer::fetch(const QUrl& address, QIODevice& stream, const ListTransferLimits& limits,
    const ListTransferEvents& events, qint64* receivedOut, QString* reason)
{
    abortReason.clear();
    const qint64 maxBytes = limits.maxBytes;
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
        if (!wait(head.get(), limits.stallTimeout, reason)) return false;
        bool known = false;
        const qint64 length = head->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known) announced = length;
    }
    if (announced > maxBytes) {
        *reason = tooLarge(announced, maxBytes);
        return false;
    }
    if (events.begin) events.begin(announced);

    qint64 received = 0;
    std::unique_ptr<QNetworkReply> get(net.get(request));
    get->setReadBufferSize(1024 * 1024);
    // Without a length from HEAD, the one GET announces is held to as well.
    QObject::connect(get.get(), &QNetworkReply::metaDataChanged, &context, [&] {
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
        if (events.work) events.work(received);
    };
    // Written as it arrives, so the archive never sits in memory whole.
    QObject::connect(get.get(), &QNetworkReply::readyRead, &context, drain);
    if (!wait(get.get(), limits.stallTimeout, reason)) return false;
    drain();
    if (!abortReason.isEmpty()) {
        *reason = abortReason;
        return false;
    }
    if (announced >= 0 && received != announced) {
        *reason = QString("受信したデータが途中で切れています (%1 / %2 バイト)。").arg(received).arg(announced);
        return false;
    }
    *receivedOut = received;
    return true;
}

} // namespace

extern "C" ListTransfer* kivona_make_list_transfer()
{
    return new HttpTransfer;
}
