// The store's failures. Each what() is a complete sentence for the user
// (KivonaError.h); the store throws them and never shows anything itself.
#pragma once

#include "base/KivonaError.h"

// A file, record or code problem. The message is meant for the user.
class StoreError : public KivonaError {
public:
    using KivonaError::KivonaError;
};

// The set was imported again between two reads of one operation (the
// prefectures chosen, then the scan); trying again reads the new set.
class SetChangedError : public StoreError {
public:
    using StoreError::StoreError;
};
