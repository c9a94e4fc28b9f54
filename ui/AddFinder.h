#pragma once

#include <QMainWindow>

class TfAddressFinder : public QMainWindow {
    Q_OBJECT
public:
    explicit TfAddressFinder(QWidget* parent = nullptr);
};
