// The code-to-address mode (PnlZip): a code typed in two fields, three digits
// and four, and every address that carries it.
#pragma once

#include "PanelParts.h"

#include <QFrame>

class QKeyEvent;

#include <cstdint>
#include <string>
#include <vector>

class TCodePanel : public QFrame {
    Q_OBJECT
public:
    explicit TCodePanel(FinderData& data);

    QLineEdit* edZipUpr;
    QLabel* Label5;
    QLineEdit* edZipLwr;
    QPushButton* btSearch;
    QLineEdit* ed_Address2;
    QListWidget* lsResult;

    // The set is gone or replaced: the results of it go; the fields stay.
    void forgetDataSet();

    void edZipUprChange();
    void edZipLwrChange();
    void btSearchClick();
    void lsResultClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void connectHandlers();
    // A code as people write it, in either field: full-width digits become
    // digits, a separator or blank between the parts is dropped, and a whole
    // code pasted (or committed by an input method) is spread over both
    // fields. False when the field's text was changed (its handler then runs
    // again) or the code was spread.
    bool takeWrittenCode(QLineEdit* field, QString& before);
    void spreadCode(std::int32_t code);
    // Empties the results and the chosen one beside them.
    void clearResults();
    // The focus moved on by itself after the third or the seventh digit.
    void moveOn(QWidget* next);
    // The keys typed by habit around those moves: a Tab or hyphen right after
    // one is that move, Backspace goes back into the digits. True when taken.
    bool codeKey(QObject* watched, const QKeyEvent* event);
    // Backspace as in one field of seven digits: the last digit of `field` goes.
    void backInto(QLineEdit* field);

    FinderData& data;
    // The code looked up and the addresses listed (code page 932), item i <-> address i.
    std::int32_t resultCode = 0;
    std::vector<std::string> resultAddresses;
    // The fields' texts as last seen: a change of more than one character at
    // once is a paste or an input method's commit.
    QString uprBefore, lwrBefore;
    // Where the focus was moved by itself, until the next key or focus change.
    QWidget* movedTo = nullptr;
};
