#include "U_Property.h"

TfrmProperty::TfrmProperty(QWidget* parent) : QDialog(parent) {}
