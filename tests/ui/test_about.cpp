// The About box: the build's version, and the date and size of the data set
// the window is reading.
#include "UiTestSupport.h"

#include "U_AboutBox.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace {
// The whole sentence expected when the folder holds no set. noSetYet and shownAnewAfterAnUpdate
// compare it character by character, so new wording in the box has to be repeated here.
const QString kNoSet = QStringLiteral("郵便番号データ: "
                                      "ありません。メニューの「ファイル」→「郵便番号データの更新」→「オンライン更新」で"
                                      "日本郵便のサイトから取得できます。");
} // namespace

// Each test points a TAboutBox at a temporary folder, empty or filled by importedSet, and reads
// back the DataSet label, which must follow what the folder holds when the box is shown.
class TestAbout : public QObject {
    Q_OBJECT

    // A folder holding the small list converted, the list dated 28 November 2026.
    static QString importedSet(const QTemporaryDir& dir)
    {
        // The list is converted from a copy, so that its file time can be set below without
        // touching the source tree.
        const QString csv = dir.path() + "/KEN_ALL.CSV";
        if (!QFile::copy(sourceDir() + "/tests/ui/data/small_list.csv", csv)) return {};
        QFile f(csv);
        if (!f.open(QIODevice::ReadWrite)) return {};
        // The time is set before the import, which takes the set's date from the list file. Noon
        // leaves twelve hours either way before the day would change.
        f.setFileTime(QDateTime(QDate(2026, 11, 28), QTime(12, 0)), QFileDevice::FileModificationTime);
        f.close();
        return importList(csv, dir.path());
    }

    // A box that does not come up yields "not shown", so the caller's comparison fails with that
    // word.
    QString shownFor(const QString& folder)
    {
        TAboutBox about(QFile::encodeName(folder).toStdString());
        about.show();
        if (!QTest::qWaitForWindowExposed(&about)) return QStringLiteral("not shown");
        return child<QLabel>(&about, "DataSet")->text();
    }

private Q_SLOTS:
    void theSetsDateAndTowns()
    {
        QTemporaryDir dir;
        const QString why = importedSet(dir);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(shownFor(dir.path()), QStringLiteral("郵便番号データ: 2026年11月28日 (18件)"));
    }

    void theLongestLineFits()
    {
        // The text is put in by hand: no set of that size is needed to measure the widest line.
        TAboutBox about({});
        auto* label = child<QLabel>(&about, "DataSet");
        label->setText(QStringLiteral("郵便番号データ: 2026年12月28日 (124,825件)"));
        QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(QString::number(label->sizeHint().width())));
        QVERIFY(label->geometry().bottom() < child<QLabel>(&about, "Copyright")->geometry().top());
    }

    void aSetThatDoesNotSayItsDate()
    {
        // A set made before the program recorded the date.
        QTemporaryDir dir;
        const QString why = importedSet(dir);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(QFile::remove(dir.path() + "/" + kSetInfoFile));
        QCOMPARE(shownFor(dir.path()), QStringLiteral("郵便番号データ: 日付不明 (18件)"));
    }

    // Without data the box says where it comes from and which menu fetches it,
    // in full within the box.
    void noSetYet()
    {
        QTemporaryDir dir;
        QCOMPARE(shownFor(dir.path()), kNoSet);
        TAboutBox about(QFile::encodeName(dir.path()).toStdString());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto* label = child<QLabel>(&about, "DataSet");
        QVERIFY(label->heightForWidth(label->width()) <= label->height());
        QVERIFY(label->geometry().bottom() < child<QLabel>(&about, "Copyright")->geometry().top());
    }

    void shownAnewAfterAnUpdate()
    {
        QTemporaryDir dir;
        TAboutBox about(QFile::encodeName(dir.path()).toStdString());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(child<QLabel>(&about, "DataSet")->text(), kNoSet);
        about.hide();
        const QString why = importedSet(dir);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The same box object is shown a second time, so the text has to be read again on showing
        // and not only when the box is made.
        about.show();
        QCOMPARE(child<QLabel>(&about, "DataSet")->text(), QStringLiteral("郵便番号データ: 2026年11月28日 (18件)"));
    }
};

int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    Dialogs::setTestMode(true);
    TestAbout test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_about.moc"
