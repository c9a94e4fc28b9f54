// The address book check window on the bundled national list: a small CSV in
// UTF-8 and in code page 932 opened, checked, filtered, saved and copied, and
// lines pasted; every click and key through the window's QWindow.
#include "UiTestSupport.h"

#include "AddressCheck.h"
#include "TestFiles.h"
#include "text/Cp932.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Name, address and code: one row of each state, a header, quotes and commas.
const char* const kBook = "名前,住所,郵便番号\r\n"
                          "山田,東京都千代田区千代田1-1,100-0001\r\n"
                          "\"鈴木, 花子\",\"大阪市北区梅田3丁目1番1号 グランフロント大阪 5F\",530-0000\r\n"
                          "佐藤,府中市,\r\n"
                          "田中,どこでもない,100-0001\r\n";
const char* const kChecked
    = "名前,住所,郵便番号,判定,郵便番号\r\n"
      "山田,東京都千代田区千代田1-1,100-0001,一致,100-0001\r\n"
      "\"鈴木, 花子\",\"大阪市北区梅田3丁目1番1号 グランフロント大阪 5F\",530-0000,違う,530-0001\r\n"
      "佐藤,府中市,,候補複数,183-0000 726-0000\r\n"
      "田中,どこでもない,100-0001,見つからない,\r\n";

} // namespace

class TestAddressCheck : public QObject {
    Q_OBJECT

private:
    QTemporaryDir data;
    std::unique_ptr<TfAddressCheck> w;

    QTableView* table() { return child<QTableView>(w.get(), "tblResult"); }
    QString cell(int row, int column) { return table()->model()->index(row, column).data().toString(); }
    QStringList states()
    {
        QStringList out;
        for (int r = 0; r < table()->model()->rowCount(); ++r)
            out << cell(r, 3);
        return out;
    }
    void run()
    {
        clickOn(child<QPushButton>(w.get(), "btRun"));
        QTRY_VERIFY(child<QPushButton>(w.get(), "btSave")->isEnabled());
    }
    QString writeBook(const QString& name, const std::string& bytes)
    {
        const QString path = data.filePath(name);
        kivonatest::writeFile(QFile::encodeName(path).toStdString(), bytes);
        return path;
    }
    // The ticked address columns, from 0.
    QList<int> addressColumns()
    {
        QList<int> out;
        auto* columns = child<QListWidget>(w.get(), "lstAddressColumns");
        for (int i = 0; i < columns->count(); ++i)
            if (columns->item(i)->checkState() == Qt::Checked) out << i;
        return out;
    }
    void paste(const QString& text)
    {
        QApplication::clipboard()->setText(text);
        auto* lines = child<QPlainTextEdit>(w.get(), "edLines");
        clickOn(lines);
        keyIn(lines, Qt::Key_V, Qt::ControlModifier);
    }
    void showOnly(const QString& entry)
    {
        auto* filter = child<QComboBox>(w.get(), "cbFilter");
        filter->setFocus();
        keyIn(filter, Qt::Key_Home);
        // The entry's name, before its count.
        auto name = [filter] { return filter->currentText().section(QStringLiteral("（"), 0, 0); };
        while (name() != entry && filter->currentIndex() < filter->count() - 1)
            keyIn(filter, Qt::Key_Down);
        QVERIFY2(name() == entry, qPrintable(filter->currentText()));
    }
    // Runs `act` on the next modal dialog once it is up, while the caller's
    // click waits in the dialog's own loop.
    void onModal(std::function<void(QWidget*)> act)
    {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, act] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
                poll->deleteLater();
                act(modal);
            }
        });
        poll->start(20);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(data.isValid());
        bool extracted = false;
        const QString why = convertBundledList(data.path(), &extracted);
        if (!extracted) QSKIP(qPrintable(why));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        Dialogs::setTestMode(true);
    }
    void init()
    {
        w = std::make_unique<TfAddressCheck>(QFile::encodeName(data.path()).toStdString());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup() { w.reset(); }

    void bookInEitherEncoding_data()
    {
        QTest::addColumn<bool>("cp932");
        QTest::newRow("UTF-8") << false;
        QTest::newRow("code page 932") << true;
    }
    void bookInEitherEncoding()
    {
        QFETCH(bool, cp932);
        const auto encode = [&](const char* utf8) { return cp932 ? Utf8ToCp932(utf8).value() : std::string(utf8); };
        w->openFile(writeBook(QStringLiteral("book.csv"), encode(kBook)));
        // The columns guessed from the header.
        QCOMPARE(addressColumns(), QList<int>({ 1 }));
        QCOMPARE(child<QComboBox>(w.get(), "cbCodeColumn")->currentData().toInt(), 2);
        run();
        QCOMPARE(states(), QStringList({ "（見出し）", "一致", "違う", "候補複数", "見つからない" }));
        QCOMPARE(cell(2, 1), QStringLiteral("大阪市北区梅田3丁目1番1号 グランフロント大阪 5F"));
        QCOMPARE(cell(2, 4), QStringLiteral("530-0001"));
        QCOMPARE(child<QProgressBar>(w.get(), "pbProgress")->value(), 5);

        // Saved in the input's encoding, the original columns untouched.
        const QString saved = data.filePath(QStringLiteral("checked.csv"));
        w->saveFile(saved);
        QCOMPARE(kivonatest::readFile(QFile::encodeName(saved).toStdString()), encode(kChecked));

        // Filtered by state with the keyboard on the filter box.
        auto* filter = child<QComboBox>(w.get(), "cbFilter");
        clickOn(filter);
        keyIn(filter, Qt::Key_Escape);
        filter->setFocus();
        keyIn(filter, Qt::Key_Down); // 一致以外
        keyIn(filter, Qt::Key_Down); // 一致
        keyIn(filter, Qt::Key_Down); // 違う
        QCOMPARE(filter->currentText(), QStringLiteral("違う（1）"));
        QCOMPARE(states(), QStringList({ "違う" }));

        // Copy: the rows on show, tab-separated.
        clickOn(child<QPushButton>(w.get(), "btCopy"));
        QCOMPARE(QApplication::clipboard()->text(),
            QStringLiteral("大阪市北区梅田3丁目1番1号 グランフロント大阪 5F\t530-0000\t違う\t530-0001\n"));
    }

    void pastedLines()
    {
        paste(QStringLiteral("北海道札幌市中央区大通西5丁目\n京都市中京区寺町通三条上ル石橋町\n"));
        QCOMPARE(addressColumns(), QList<int>({ 0 }));
        run();
        // Bare addresses: no code written, the code found given; nothing called wrong.
        QCOMPARE(states(), QStringList({ "未記入", "未記入" }));
        QCOMPARE(cell(0, 4), QStringLiteral("060-0042"));
        QCOMPARE(cell(1, 4), QStringLiteral("604-8036"));
    }

    // Cells copied from a spreadsheet: the tab parts the columns.
    void pastedCellsSplitAtTabs()
    {
        paste(QStringLiteral("東京都千代田区千代田1-1\t100-0001\n大阪市北区梅田3丁目1番1号\t530-0000\n"));
        QCOMPARE(addressColumns(), QList<int>({ 0 }));
        QCOMPARE(child<QComboBox>(w.get(), "cbCodeColumn")->currentData().toInt(), 1);
        run();
        QCOMPARE(states(), QStringList({ "一致", "違う" }));
        QCOMPARE(cell(1, 1), QStringLiteral("大阪市北区梅田3丁目1番1号"));
        QCOMPARE(cell(1, 2), QStringLiteral("530-0000"));
    }

    // An address kept in several columns: the header's parts are ticked and
    // joined in order; a column unticked with the keyboard leaves the address.
    void severalAddressColumns()
    {
        w->openFile(writeBook(QStringLiteral("parts.csv"),
            "〒,都道府県,市区町村,番地,建物\n"
            "100-0001,東京都,千代田区,千代田1-1,\n"
            "530-0001,大阪府,大阪市北区,梅田3丁目1番1号,グランフロント大阪 5F\n"
            "100-0001,東京都,千代田区,,丸の内\n"));
        QCOMPARE(addressColumns(), QList<int>({ 1, 2, 3, 4 }));
        QCOMPARE(child<QComboBox>(w.get(), "cbCodeColumn")->currentData().toInt(), 0);
        QCOMPARE(cell(2, 1), QStringLiteral("大阪府 大阪市北区 梅田3丁目1番1号 グランフロント大阪 5F"));
        run();
        QCOMPARE(states(), QStringList({ "（見出し）", "一致", "一致", "違う" }));
        QCOMPARE(cell(3, 4), QStringLiteral("100-0005"));

        // The building unticked: column 5 clicked and Space.
        auto* columns = child<QListWidget>(w.get(), "lstAddressColumns");
        clickOn(columns->viewport(), Qt::LeftButton, {}, columns->visualItemRect(columns->item(4)).center());
        QCOMPARE(columns->currentRow(), 4);
        keyIn(columns, Qt::Key_Space);
        QCOMPARE(addressColumns(), QList<int>({ 1, 2, 3 }));
        QCOMPARE(cell(3, 1), QStringLiteral("東京都 千代田区"));
        run();
        // The city alone: its own code.
        QCOMPARE(states(), QStringList({ "（見出し）", "一致", "一致", "違う" }));
        QCOMPARE(cell(3, 4), QStringLiteral("100-0000"));
    }

    // A code in neither list while the office list is missing: a state of
    // its own, no town code put in its place, and the window says how to
    // get the list. A code of another town is still wrong.
    void codesOnlyTheOfficeListCanJudge()
    {
        auto* hint = child<QLabel>(w.get(), "lblOfficeHint");
        w->openFile(writeBook(QStringLiteral("offices.csv"),
            "名前,住所,郵便番号\n"
            "財務省,東京都千代田区霞が関3-1-1,100-8940\n"
            "誰か,東京都千代田区霞が関3-1-1,100-0001\n"));
        run();
        QCOMPARE(states(), QStringList({ "（見出し）", "事業所リストが必要", "違う" }));
        QCOMPARE(cell(1, 4), QString());
        QCOMPARE(cell(2, 4), QStringLiteral("100-0013"));
        QVERIFY(hint->isVisible());
        QVERIFY2(hint->text().contains(QStringLiteral("「オンライン更新」")), qPrintable(hint->text()));

        w->openFile(writeBook(QStringLiteral("plain.csv"), "東京都千代田区千代田1-1,100-0001\n"));
        run();
        QVERIFY(!hint->isVisible());
    }

    // Problem rows stand out; the filter shows all but 一致 and each state's
    // count; the row number is the book's record, not its line.
    void problemRowsStandOut()
    {
        w->openFile(writeBook(QStringLiteral("book.csv"),
            std::string(kBook)
                + "\"小林\",\"東京都千代田区\r\n千代田1-1\",100-0001\r\n山本,東京都千代田区千代田,\r\n"));
        run();
        QCOMPARE(states(), QStringList({ "（見出し）", "一致", "違う", "候補複数", "見つからない", "一致", "未記入" }));
        // Record 7 starts on line 8 of the file.
        QCOMPARE(cell(6, 0), QStringLiteral("7"));
        auto colour = [&](int row) { return table()->model()->index(row, 3).data(Qt::BackgroundRole); };
        QVERIFY(!colour(1).isValid());
        QVERIFY(colour(2).isValid());
        QVERIFY(colour(6).isValid());
        QVERIFY(colour(2).value<QColor>() != colour(6).value<QColor>());
        QVERIFY(!table()->model()->index(2, 3).data(Qt::DecorationRole).isNull());

        showOnly(QStringLiteral("一致以外"));
        QCOMPARE(child<QComboBox>(w.get(), "cbFilter")->currentText(), QStringLiteral("一致以外（4）"));
        QCOMPARE(states(), QStringList({ "違う", "候補複数", "見つからない", "未記入" }));
        showOnly(QStringLiteral("一致"));
        QCOMPARE(child<QComboBox>(w.get(), "cbFilter")->currentText(), QStringLiteral("一致（2）"));
        QCOMPARE(states(), QStringList({ "一致", "一致" }));
        QVERIFY2(child<QLabel>(w.get(), "lblSummary")->text().startsWith(QStringLiteral("一致 2件、違う 1件")),
            qPrintable(child<QLabel>(w.get(), "lblSummary")->text()));
    }

    // 「CSV で保存」 proposes a name beside the book, adds .csv, and a result
    // checked again keeps one pair of 判定 and 郵便番号.
    void savingBesideTheBookReplacesThePair()
    {
        w->openFile(writeBook(QStringLiteral("book.csv"), kBook));
        run();
        QString startedIn, proposed;
        onModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            startedIn = dialog->directory().absolutePath();
            proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setFocus();
            keyIn(name, Qt::Key_A, Qt::ControlModifier);
            typeText(name, QStringLiteral("again"));
            keyIn(name, Qt::Key_Return);
        });
        clickOn(child<QPushButton>(w.get(), "btSave"));
        QCOMPARE(startedIn, QDir(data.path()).absolutePath());
        QCOMPARE(proposed, QStringLiteral("book_チェック結果.csv"));
        const QString again = data.filePath(QStringLiteral("again.csv"));
        QCOMPARE(kivonatest::readFile(QFile::encodeName(again).toStdString()), std::string(kChecked));

        // Checked again: the pair is not offered as columns, and replaced on saving.
        w->openFile(again);
        QCOMPARE(child<QComboBox>(w.get(), "cbCodeColumn")->count(), 4); // （なし） and three columns
        QCOMPARE(QFileInfo(w->suggestedSavePath()).fileName(), QStringLiteral("again_チェック結果.csv"));
        run();
        const QString twice = data.filePath(QStringLiteral("book_チェック結果.csv"));
        w->saveFile(twice);
        QCOMPARE(kivonatest::readFile(QFile::encodeName(twice).toStdString()), std::string(kChecked));
        w->openFile(twice);
        QCOMPARE(QFileInfo(w->suggestedSavePath()).fileName(), QStringLiteral("book_チェック結果.csv"));
    }

    // The main window: the check window from the ファイル menu, and the free-text
    // mode listing the matcher's rows before the loose hits.
    void mainWindowOpensTheCheckAndSearchesAddresses()
    {
        w.reset();
        auto finder = openWindow(data.path());
        QMenuBar* bar = finder->menuBar();
        auto* file = child<QMenu>(finder.get(), "N1");
        QTest::mouseClick(bar->window()->windowHandle(), Qt::LeftButton, {},
            bar->mapTo(bar->window(), bar->actionGeometry(file->menuAction()).center()));
        QTRY_VERIFY(file->isVisible());
        QAction* check = file->findChild<QAction*>(QStringLiteral("N10"));
        QVERIFY(check);
        QCOMPARE(check->text(), QStringLiteral("住所録の郵便番号チェック(&C)"));
        QTest::mouseClick(file->windowHandle(), Qt::LeftButton, {}, file->actionGeometry(check).center());
        auto* window = finder->findChild<TfAddressCheck*>();
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("住所録の郵便番号チェック"));
        window->close();

        clickOn(child<QLabel>(finder.get(), "imgStr1"));
        auto* loose = child<QCheckBox>(finder.get(), "chkLooseSeek");
        if (!loose->isChecked()) clickOn(loose);
        auto* text = child<QLineEdit>(finder.get(), "editAllSeekStr");
        auto* hits = child<QListWidget>(finder.get(), "lstAllSeek");
        const struct {
            QString written;
            QStringList first;
        } cases[] = {
            { QStringLiteral("東京都千代田区千代田1-1"), { QStringLiteral("1000001,東京都千代田区千代田") } },
            { QStringLiteral("札幌市中央区北1条西20丁目"), { QStringLiteral("0640821,北海道札幌市中央区北一条西") } },
            // The city's rows in two prefectures before the towns 梁川町… that the loose search finds.
            { QStringLiteral("伊達市梁川町"),
                { QStringLiteral("0520000,北海道伊達市"), QStringLiteral("9600600,福島県伊達市"),
                    QStringLiteral("9600756,福島県伊達市梁川町青葉町") } },
            // Not an address: the loose hits alone.
            { QStringLiteral("しぶや"), {} },
        };
        for (const auto& c : cases) {
            clickOn(text);
            text->selectAll();
            keyIn(text, Qt::Key_Delete);
            typeText(text, c.written);
            Dialogs::queueAnswer(Dialogs::Answer::Yes); // the whole country
            clickOn(child<QPushButton>(finder.get(), "btnAllSeek"));
            Dialogs::takeShown();
            const QStringList items = itemsOf(hits);
            QVERIFY2(items.mid(0, c.first.size()) == c.first, qPrintable(c.written + ": " + items.join('|')));
            if (c.first.isEmpty()) {
                QVERIFY(!items.isEmpty() && !items.first().startsWith(QStringLiteral("1000001")));
                continue;
            }
            // A matcher's row is chosen as any hit is: its code and address in the fields.
            clickRow(hits, 0);
            QCOMPARE(child<QLineEdit>(finder.get(), "editSeekAddress")->text(), c.first[0].section(',', 1));
        }
    }

    void cancelStopsALongRun()
    {
        std::string book;
        for (int i = 0; i < 60000; ++i)
            book += "東京都千代田区千代田1-1\n";
        w->openFile(writeBook(QStringLiteral("long.csv"), book));
        clickOn(child<QPushButton>(w.get(), "btRun"));
        auto* cancel = child<QPushButton>(w.get(), "btCancel");
        QVERIFY(cancel->isEnabled());
        clickOn(cancel);
        QVERIFY(!cancel->isEnabled());
        QVERIFY(child<QPushButton>(w.get(), "btRun")->isEnabled());
        // Stopped part way, and stays so: the progress says where, the later rows have no state.
        auto* progress = child<QProgressBar>(w.get(), "pbProgress");
        const int done = progress->value();
        QVERIFY2(done > 0 && done < 60000, qPrintable(QString::number(done)));
        QTest::qWait(800);
        QCOMPARE(progress->value(), done);
        QCOMPARE(cell(59999, 3), QString());
        QVERIFY(child<QLabel>(w.get(), "lblSummary")->text().startsWith(QStringLiteral("中止しました")));
    }

    void unreadableAndTooLongRowsKeepTheirPlace()
    {
        std::string book = "住所\n\xff\xfe\n" + std::string(kMaxCsvLine + 10, 'a') + "\n東京都千代田区千代田\n";
        const QString path = writeBook(QStringLiteral("odd.csv"), book);
        w->openFile(path);
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text.contains(QStringLiteral("3 行目")));
        run();
        QCOMPARE(states(), QStringList({ "（見出し）", "読めません", "読めません", "未記入" }));
        const QString saved = data.filePath(QStringLiteral("odd-checked.csv"));
        w->saveFile(saved);
        const std::string out = kivonatest::readFile(QFile::encodeName(saved).toStdString());
        // The long line comes back whole from the file, with its state.
        QVERIFY(out.find(std::string(kMaxCsvLine + 10, 'a') + ",読めません,\n") != std::string::npos);
        QVERIFY(out.ends_with("東京都千代田区千代田,未記入,100-0001\n"));
    }

    // A quoted memo of many lines over 1 MiB is saved as it was read, even
    // when the book on disk has changed since it was opened.
    void aLongMemoIsSavedAsRead()
    {
        std::string memo = "山田,\"";
        for (int i = 0; i < 40000; ++i)
            memo += "memo line " + std::to_string(i) + " \"\"quoted\"\", commas\r\n";
        memo += "\",東京都千代田区千代田";
        const std::string book = "\xEF\xBB\xBF名前,メモ,住所\r\n" + memo + "\r\n鈴木,,東京都千代田区千代田\r\n";
        const QString path = writeBook(QStringLiteral("memo.csv"), book);
        w->openFile(path);
        QCOMPARE(Dialogs::takeShown().size(), 1);
        run();
        QCOMPARE(states(), QStringList({ "（見出し）", "読めません", "未記入" }));
        writeBook(QStringLiteral("memo.csv"), "名前,メモ,住所\r\n" + std::string(3 << 20, 'z') + "\r\n");
        const QString saved = data.filePath(QStringLiteral("memo-checked.csv"));
        w->saveFile(saved);
        const std::string out = kivonatest::readFile(QFile::encodeName(saved).toStdString());
        QVERIFY2(out
                == "\xEF\xBB\xBF名前,メモ,住所,判定,郵便番号\r\n" + memo
                    + ",読めません,\r\n鈴木,,東京都千代田区千代田,未記入,100-0001\r\n",
            qPrintable(QString::number(out.size()) + " bytes of " + QString::number(book.size() + 60)));
    }
};

int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    Dialogs::setTestMode(true);
    TestAddressCheck test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_addresscheck.moc"
