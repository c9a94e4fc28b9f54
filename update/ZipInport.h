#pragma once

#include <QDialog>

class TZipInportMain : public QDialog {
    Q_OBJECT
public:
    explicit TZipInportMain(QWidget* parent = nullptr);
};
