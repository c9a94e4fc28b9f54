#include "U_UpdateOnLine.h"

TF_UpdateOnline::TF_UpdateOnline(QWidget* parent) : QDialog(parent) {}
