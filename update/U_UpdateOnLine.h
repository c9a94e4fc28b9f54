#pragma once

#include <QDialog>

class TF_UpdateOnline : public QDialog {
    Q_OBJECT
public:
    explicit TF_UpdateOnline(QWidget* parent = nullptr);
};
