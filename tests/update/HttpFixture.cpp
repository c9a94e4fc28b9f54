/*
 * Serves canned HTTP answers on loopback and keeps a record of what was asked. A new connection is
 * hooked to serve(), which collects bytes until the request header is complete, records it, looks
 * its path up in `routes` and writes the answer, possibly cut short, stalled or withheld. All of
 * this runs from Qt signals, so the fixture's thread needs a running event loop while a client
 * waits. Routes are read at request time and must be set before the request arrives.
 */
#include "HttpFixture.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

HttpFixture::HttpFixture()
{
    // Port 0 lets the system pick a free port; url() reads it back.
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is drained until it
        // returns null.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QUrl HttpFixture::url(const QString& path) const
{
    return QUrl(QString("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
}

void HttpFixture::serve(QTcpSocket* socket)
{
    // A request may arrive in pieces. The part read so far is kept on the socket itself, so
    // parallel connections don't mix.
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    socket->setProperty("buffered", buffered);
    if (end < 0) return;
    socket->setProperty("buffered", QByteArray());

    const QList<QByteArray> lines = buffered.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    RecordedRequest request { first.value(0), first.value(1), {} };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    requests.append(request);

    const bool head = request.method == "HEAD";
    const CannedResponse r = routes.value(QString::fromLatin1(request.path), CannedResponse(404, "not here"));
    auto closeLater = [socket](int ms) {
        QTimer::singleShot(ms, socket, [socket = QPointer<QTcpSocket>(socket)] {
            if (socket) socket->disconnectFromHost();
        });
    };
    if (r.silent) {
        if (r.stallEndsAfterMs >= 0) closeLater(r.stallEndsAfterMs);
        return;
    }
    const int status = head && r.headStatus ? r.headStatus : r.status;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status < 300 ? " OK" : " Nope") + "\r\n";
    out += "Content-Type: application/octet-stream\r\nConnection: close\r\nSet-Cookie: session=" + request.path.mid(1)
        + "; Path=/\r\n";
    if (!r.location.isEmpty()) out += "Location: " + r.location + "\r\n";
    // The full length is announced even when the body is cut: 100 bytes with cutAfter 40 promises
    // 100 and sends 40, which the client must notice.
    const qint64 length = head && r.headLength >= 0 ? r.headLength : r.body.size();
    if (head ? r.lengthOnHead : r.lengthOnGet) out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    out += "\r\n";
    if (!head) out += r.cutAfter >= 0 ? r.body.left(r.cutAfter) : r.body;
    socket->write(out);
    // HEAD has no body to stall, so it closes at once. disconnectFromHost() still sends what is
    // waiting to be written.
    if (head || !r.stall) {
        socket->disconnectFromHost();
    } else if (r.stallEndsAfterMs >= 0) {
        closeLater(r.stallEndsAfterMs);
    }
}

QUrl deadAddress()
{
    // Listening briefly yields a port that was free; once the probe is closed, a connection there
    // finds no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QString("http://127.0.0.1:%1/ken_all.lzh").arg(port));
}
