#include "U_AboutBox.h"

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {}
