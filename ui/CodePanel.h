// The code-to-address mode (PnlZip): a code typed in two fields, three digits
// and four, and every address that carries it.
#pragma once

#include "PanelParts.h"

#include <QFrame>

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

    FinderData& data;
};
