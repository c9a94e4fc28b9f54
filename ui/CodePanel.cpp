#include "CodePanel.h"

#include "KivonaError.h"
#include "OfficeList.h"
#include "Platform.h"

#include <QFocusEvent>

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
        // Input method off: the code is typed as plain digits.
        e->setInputMethodHints(Qt::ImhDigitsOnly);
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
        e->installEventFilter(this);
    }

    QWidget* area = strip(this, QRect(0, kStripHeight, kPanelWidth, kPanelHeight - kStripHeight), kListAreaColour);
    lsResult = list(area, "lsResult", QRect(16, 8, 713, 305), kListColour);
    setBackground(lsResult, QPalette::Base, infoTipColour());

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
}

void TCodePanel::forgetDataSet()
{
    clearSilently(lsResult);
}

void TCodePanel::edZipUprChange()
{
    if (edZipUpr->text().size() > 2) edZipLwr->setFocus();
}

void TCodePanel::edZipLwrChange()
{
    if (edZipLwr->text().size() > 3) btSearch->setFocus();
}

void TCodePanel::btSearchClick()
{
    clearSilently(lsResult);
    const QString code = edZipUpr->text() + edZipLwr->text();
    if (code.size() < 7) return;

    // Text outside code page 932 is no number either; said as the lookup says it.
    bool ok = false;
    const std::string bytes = toCp932(code, &ok);
    if (!ok) throw KivonaError(NotAnIntegerMessage(code.toStdString()));
    QStringList items;
    GetAddressesByZips(data.dataFolder(), { bytes }, [&](std::size_t, const TArrayOfString& addresses) {
        for (const auto& a : addresses)
            items << fromCp932(a);
    });
    TArrayOfString offices; // the code's offices after its towns
    GetOfficesByZip(data.dataFolder(), bytes, offices);
    for (const auto& o : offices)
        items << fromCp932(o);
    fill(lsResult, items);
    edZipUpr->setFocus();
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
