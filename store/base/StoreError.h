// The store's failures. Each what() is a complete sentence for the user
// (KivonaError.h); the store throws them and never shows anything itself.
#pragma once

#include "base/KivonaError.h"
#include "base/SystemErrorText.h"

#include <string>
#include <system_error>

// A file, record or code problem. The message is meant for the user.
class StoreError : public KivonaError {
public:
    using KivonaError::KivonaError;
};

// A system call on a file failed. The errno stays with it, so that the
// caller can say which of its files could not be made or written.
class StoreFileError : public StoreError {
public:
    StoreFileError(int error, const std::string& message)
        : StoreError(message)
        , errorCode(error, std::generic_category())
    {
    }
    const std::error_code& code() const noexcept { return errorCode; }

private:
    std::error_code errorCode;
};

// The set was imported again between two reads of one operation (the
// prefectures chosen, then the scan); trying again reads the new set.
class SetChangedError : public StoreError {
public:
    using StoreError::StoreError;
};
