#include "ZipInport.h"

TZipInportMain::TZipInportMain(QWidget* parent) : QDialog(parent) {}
