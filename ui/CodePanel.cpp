#include "CodePanel.h"

#include "AnswerCopy.h"
#include "KivonaError.h"
#include "OfficeList.h"
#include "Platform.h"
#include "WrittenText.h"

#include <QFocusEvent>
#include <QSignalBlocker>

using namespace panel;

TCodePanel::TCodePanel(FinderData& data_)
    : data(data_)
{
    setObjectName(QStringLiteral("PnlZip"));
    build();
    connectHandlers();
}

void TCodePanel::build()
{
    QWidget* top = strip(this, QRect(0, 0, kPanelWidth, kStripHeight), kStripColour);
    edZipUpr = edit(top, "edZipUpr", QRect(10, 8, 41, 28), gothicFont(kFontPixels));
    Label5 = label(top, "Label5", QStringLiteral("－"), QPoint(54, 13));
    edZipLwr = edit(top, "edZipLwr", QRect(72, 8, 49, 28), gothicFont(kFontPixels));
    btSearch = button(top, "btSearch", QStringLiteral("住所表示"), QRect(128, 7, 92, 30));
    ed_Address2 = edit(top, "ed_Address2", QRect(230, 8, 501, 28), gothicFont(kFontPixels, true), kCodeColour);
    ed_Address2->setReadOnly(true);
    for (QLineEdit* e : { edZipUpr, edZipLwr }) {
        // Digits wanted; what an input method commits (full-width digits) is read too.
        e->setInputMethodHints(Qt::ImhDigitsOnly);
        e->installEventFilter(this);
    }

    QWidget* area = strip(this, QRect(0, kStripHeight, kPanelWidth, kPanelHeight - kStripHeight), kListAreaColour);
    lsResult = list(area, "lsResult", QRect(16, 8, 713, 305), kListColour);
    setBackground(lsResult, QPalette::Base, infoTipColour());
    addNothingFoundNote(lsResult);

    edZipUpr->setAccessibleName(QStringLiteral("郵便番号の上3桁"));
    edZipLwr->setAccessibleName(QStringLiteral("郵便番号の下4桁"));
    ed_Address2->setAccessibleName(QStringLiteral("住所"));
    lsResult->setAccessibleName(QStringLiteral("検索結果"));
}

void TCodePanel::connectHandlers()
{
    new ChoiceList(lsResult, [this] { lsResultClick(); });
    connect(edZipUpr, &QLineEdit::textChanged, this, guarded(this, &TCodePanel::edZipUprChange));
    connect(edZipLwr, &QLineEdit::textChanged, this, guarded(this, &TCodePanel::edZipLwrChange));
    connect(btSearch, &QPushButton::clicked, this, guarded(this, &TCodePanel::btSearchClick));

    auto* copier = new AnswerCopy(
        this,
        [this]() -> std::optional<CopiedAnswer> {
            const int i = chosenRow(lsResult);
            if (i < 0 || i >= static_cast<int>(resultAddresses.size())) return std::nullopt;
            return answerOf(resultCode, resultAddresses[i]);
        },
        [this] {
            std::vector<CopiedAnswer> answers;
            for (const std::string& a : resultAddresses)
                answers.push_back(answerOf(resultCode, a));
            return answers;
        });
    copier->onList(lsResult);
    for (QLineEdit* e : { edZipUpr, edZipLwr, ed_Address2 })
        copier->onField(e);
}

void TCodePanel::forgetDataSet()
{
    clearResults();
}

void TCodePanel::clearResults()
{
    clearSilently(lsResult);
    resultAddresses.clear();
    showNothingFound(lsResult, false);
    // The address beside the list is the chosen result: it goes with the list.
    ed_Address2->clear();
}

void TCodePanel::edZipUprChange()
{
    if (!takeWrittenCode(edZipUpr, uprBefore)) return;
    if (edZipUpr->text().size() > 2) edZipLwr->setFocus();
}

void TCodePanel::edZipLwrChange()
{
    if (!takeWrittenCode(edZipLwr, lwrBefore)) return;
    if (edZipLwr->text().size() > 3) btSearch->setFocus();
}

bool TCodePanel::takeWrittenCode(QLineEdit* field, QString& before)
{
    const QString text = field->text();
    const bool atOnce = text.size() - before.size() > 1;
    before = text;
    if (atOnce) {
        bool ok = false;
        const std::string bytes = toCp932(text, &ok);
        if (const auto code = ok ? ParseWrittenCode(bytes) : std::nullopt) {
            spreadCode(*code);
            return false;
        }
    }
    // Letters stay, for the lookup to refuse with its message; more than
    // seven digits stay too.
    QString plain;
    for (const char32_t c : text.toUcs4()) {
        const char ascii = WrittenCodeAscii(c);
        if (ascii >= '0' && ascii <= '9')
            plain += QLatin1Char(ascii);
        else if (ascii != '-' && ascii != ' ' && c != U'〒')
            plain += QString::fromUcs4(&c, 1);
    }
    if (plain == text) return true;
    field->setText(plain);
    return false;
}

void TCodePanel::spreadCode(std::int32_t code)
{
    const QString digits = QString::fromStdString(FormatZip7(code));
    {
        const QSignalBlocker blockUpr(edZipUpr);
        const QSignalBlocker blockLwr(edZipLwr);
        edZipUpr->setText(digits.left(3));
        edZipLwr->setText(digits.mid(3));
    }
    uprBefore = edZipUpr->text();
    lwrBefore = edZipLwr->text();
    // As after typing the seven digits: 住所表示 is next.
    btSearch->setFocus();
}

void TCodePanel::btSearchClick()
{
    clearResults();
    const QString code = edZipUpr->text() + edZipLwr->text();
    if (code.size() < 7) return;

    // Text outside code page 932 is no number either; said as the lookup says it.
    bool ok = false;
    const std::string bytes = toCp932(code, &ok);
    if (!ok) throw KivonaError(NotAnIntegerMessage(code.toStdString()));
    QStringList items;
    std::vector<std::string> found;
    GetAddressesByZips(data.dataFolder(), { bytes }, [&](std::size_t, const TArrayOfString& addresses) {
        for (const auto& a : addresses)
            items << fromCp932(a);
        found = addresses;
    });
    TArrayOfString offices; // the code's offices after its towns
    // An office set that cannot be read is reported after the towns are shown.
    std::optional<std::string> officeError;
    try {
        GetOfficesByZip(data.dataFolder(), bytes, offices);
    } catch (const StoreError& e) {
        officeError = e.what();
    }
    for (const auto& o : offices)
        items << fromCp932(o);
    found.insert(found.end(), offices.begin(), offices.end());
    if (!found.empty()) resultCode = StrToInt(bytes);
    resultAddresses = std::move(found);
    fill(lsResult, items);
    showNothingFound(lsResult, true);
    edZipUpr->setFocus();
    if (officeError) throw StoreError(*officeError);
}

void TCodePanel::lsResultClick()
{
    const int i = chosenRow(lsResult);
    if (i < 0) return;
    ed_Address2->setText(lsResult->item(i)->text());
}

bool TCodePanel::eventFilter(QObject* watched, QEvent* event)
{
    // Keyboard or program focus selects the whole code; a click places the caret.
    if (event->type() == QEvent::FocusIn && (watched == edZipUpr || watched == edZipLwr)) {
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
            static_cast<QLineEdit*>(watched)->selectAll();
    }
    return QFrame::eventFilter(watched, event);
}
