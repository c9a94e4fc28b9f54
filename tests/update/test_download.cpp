// The window's download: the HTTP transfer comes from the module loaded at the
// first download (ListTransferLoaded.cpp), here the copy beside this program.
#include "HttpFixture.h"
#include "ListUpdate.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

class TestLoadedDownload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void downloadsThroughTheModule()
    {
        HttpFixture http;
        http.routes["/ken_all.lzh"] = { 200, QByteArray("archive bytes") };
        ListUpdate update;
        QSignalSpy ended(&update, &ListUpdate::workEnd);
        QBuffer body;
        body.open(QIODevice::WriteOnly);
        QCOMPARE(update.DownloadZipData(http.url("/ken_all.lzh").toString(), body), 0);
        QCOMPARE(body.data(), QByteArray("archive bytes"));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended[0][0].toLongLong(), 13);
        // The server's answer comes back through the module as before.
        QCOMPARE(update.DownloadZipData(http.url("/missing").toString(), body), -1);
        QVERIFY2(update.reason().startsWith(QStringLiteral("サーバーの応答が 404")), qPrintable(update.reason()));
    }

    // A module that is missing or no module at all is a failed download with
    // its reason, not a crash.
    void aModuleThatCannotBeLoadedIsNamed_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("missing") << QString();
        QTest::newRow("not a library") << QStringLiteral("text");
    }
    void aModuleThatCannotBeLoadedIsNamed()
    {
        QFETCH(QString, content);
        QTemporaryDir folder;
        const std::filesystem::path module = (folder.path() + "/kivona-download.so").toStdString();
        if (!content.isEmpty()) std::ofstream(module) << content.toStdString();
        QString reason;
        QVERIFY(!LoadListTransfer(module, &reason));
        QVERIFY2(
            reason.startsWith(
                QStringLiteral("ダウンロードの部品「%1/kivona-download.so」を読み込めません（").arg(folder.path())),
            qPrintable(reason));
    }
};

QTEST_GUILESS_MAIN(TestLoadedDownload)
#include "test_download.moc"
