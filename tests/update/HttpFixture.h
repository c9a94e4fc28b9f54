// A small HTTP server on loopback for the download tests: each path answers
// with one canned response, and every request is recorded.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

struct CannedResponse {
    CannedResponse(int status = 200, QByteArray body = {})
        : status(status)
        , body(std::move(body))
    {
    }
    int status;
    QByteArray body;
    bool lengthOnHead = true;
    bool lengthOnGet = true;
    QByteArray location; // for a redirect
    qint64 cutAfter = -1; // close the connection after this many body bytes
    bool stall = false; // after cutAfter bytes, keep the connection open and send nothing more
    int stallEndsAfterMs = -1; // a stalled or silent connection is closed after this long (never when -1)
    int headStatus = 0; // the status HEAD answers with, when not `status`
    qint64 headLength = -1; // the length HEAD announces, when not the body's
    bool silent = false; // the request is read and never answered
};

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
};

class HttpFixture : public QObject {
    Q_OBJECT
public:
    HttpFixture();
    QUrl url(const QString& path) const;
    QMap<QString, CannedResponse> routes;
    QList<RecordedRequest> requests;

private:
    void serve(QTcpSocket* socket);
    QTcpServer server;
};

// An address on loopback where nothing listens.
QUrl deadAddress();
