#pragma once

#include <QDialog>

class TfrmProperty : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProperty(QWidget* parent = nullptr);
};
