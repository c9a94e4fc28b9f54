#include "CodePanel.h"

#include "AnswerCopy.h"
#include "Operations.h"
#include "Platform.h"
#include "base/KivonaError.h"
#include "text/WrittenText.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QSignalBlocker>

#include <utility>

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
    btSearch->installEventFilter(this);

    QWidget* area = strip(this, QRect(0, kStripHeight, kPanelWidth, kPanelHeight - kStripHeight), kListAreaColour);
    lsResult = list(area, "lsResult", QRect(16, 8, 713, 305), kListColour);
    setBackground(lsResult, QPalette::Base, infoTipColour());
    addNothingFoundNote(lsResult);
    addNoDataNote(lsResult);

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
    // Return in either field looks up as 住所表示 does, a short code included.
    connect(edZipUpr, &QLineEdit::returnPressed, this, guarded(this, &TCodePanel::btSearchClick));
    connect(edZipLwr, &QLineEdit::returnPressed, this, guarded(this, &TCodePanel::btSearchClick));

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
    if (edZipUpr->text().size() > 2) moveOn(edZipLwr);
}

void TCodePanel::edZipLwrChange()
{
    if (!takeWrittenCode(edZipLwr, lwrBefore)) return;
    if (edZipLwr->text().size() > 3) moveOn(btSearch);
}

void TCodePanel::moveOn(QWidget* next)
{
    next->setFocus();
    movedTo = next;
}

void TCodePanel::backInto(QLineEdit* field)
{
    field->setFocus();
    field->end(false);
    field->backspace();
}

bool TCodePanel::codeKey(QObject* watched, const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return false; // not a key of its own: the move stays fresh
    default:
        break;
    }
    const bool fresh = std::exchange(movedTo, nullptr) == watched;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (fresh && mods == Qt::NoModifier) {
        // 100, Tab, 0001 and 100-0001: the move has been made already.
        const QString text = event->text();
        if (event->key() == Qt::Key_Tab || (text.size() == 1 && WrittenCodeAscii(text[0].unicode()) == '-'))
            return true;
    }
    if (event->key() != Qt::Key_Backspace || mods != Qt::NoModifier) return false;
    if (watched == edZipLwr && edZipLwr->text().isEmpty()) {
        backInto(edZipUpr);
        return true;
    }
    if (watched == btSearch && fresh) {
        backInto(edZipLwr);
        return true;
    }
    return false;
}

bool TCodePanel::takeWrittenCode(QLineEdit* field, QString& before)
{
    const QString text = field->text();
    const bool atOnce = text.size() - before.size() > 1;
    before = text;
    // A spreadsheet cell comes with a line break, a row of cells with tabs:
    // blanks, as around any written code.
    auto blank = [](char32_t c) { return c == U'\t' || c == U'\r' || c == U'\n'; };
    if (atOnce) {
        QString spaced = text;
        for (QChar& ch : spaced)
            if (blank(ch.unicode())) ch = QLatin1Char(' ');
        bool ok = false;
        const std::string bytes = toCp932(spaced, &ok);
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
        else if (ascii != '-' && ascii != ' ' && c != U'〒' && !blank(c))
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
    // Whatever comes of it, the towns of the code before are gone.
    clearResults();
    const QString typed = edZipUpr->text() + edZipLwr->text();
    bool ok = false;
    const std::string written = toCp932(typed, &ok);
    const WrittenCode code = ok ? ReadWrittenCode(written) : WrittenCode { 0, WrittenCodeFault::Letters };
    if (!code.ok()) throw KivonaError(WrittenCodeMessage(typed.toStdString(), code.fault));
    const std::string bytes = FormatZip7(code.value);
    QStringList items;
    std::vector<std::string> found;
    // The code's towns, then its offices, from one open set; an office set that
    // cannot be read is reported after the towns are shown.
    std::string officeError;
    LookUpCodes(data.dataFolder(), { bytes }, [&](const CodeAnswer& answer) {
        found = answer.lines;
        officeError = answer.officeError;
    });
    for (const auto& line : found)
        items << fromCp932(line);
    if (!found.empty()) resultCode = StrToInt(bytes);
    resultAddresses = std::move(found);
    fill(lsResult, items);
    showNothingFound(lsResult, true);
    // A code of one address: it is the answer, in the field and for Ctrl+C.
    if (items.size() == 1) {
        choose(lsResult, 0);
        lsResultClick();
    }
    edZipUpr->setFocus();
    if (!officeError.empty()) throw StoreError(officeError);
}

void TCodePanel::lsResultClick()
{
    const int i = chosenRow(lsResult);
    if (i < 0) return;
    ed_Address2->setText(lsResult->item(i)->text());
}

bool TCodePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && codeKey(watched, static_cast<QKeyEvent*>(event))) return true;
    if ((event->type() == QEvent::FocusOut || event->type() == QEvent::MouseButtonPress) && watched == movedTo)
        movedTo = nullptr;
    // Keyboard or program focus selects the whole code; a click places the caret.
    if (event->type() == QEvent::FocusIn && (watched == edZipUpr || watched == edZipLwr)) {
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
            static_cast<QLineEdit*>(watched)->selectAll();
    }
    return QFrame::eventFilter(watched, event);
}
