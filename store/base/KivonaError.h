// The one family of the program's own failures. what() is a complete sentence
// in Japanese (UTF-8) meant for the user, so any layer may show it as it is:
// the error box, a status label's details, or kivona-tool's message line.
#pragma once

#include <stdexcept>

class KivonaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
