#include "AddFinder.h"

TfAddressFinder::TfAddressFinder(QWidget* parent) : QMainWindow(parent) {}
