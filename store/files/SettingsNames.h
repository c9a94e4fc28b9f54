// The settings file of a data folder and what it holds, named once: the store
// copies the default file on a folder's first use, the settings routines
// (update/ProfileFile.h) read and write it.
#pragma once

#include "files/DataFolderNames.h"

#include <string_view>

// Where the online update downloads from. "郵便番号データ" in code page 932, as
// the file is written.
inline constexpr std::string_view kZipSection = "\x97\x58\x95\xd6\x94\xd4\x8d\x86\x83\x66\x81\x5b\x83\x5e";
inline constexpr std::string_view kUrlKey = "URL";
// The office list's address, fetched after the national one.
inline constexpr std::string_view kOfficeUrlKey = "OfficeURL";

// Whether the free-text search also reads and forgives spelling.
inline constexpr std::string_view kFreeTextSection = "FreeTextSearch";
inline constexpr std::string_view kLooseSeekKey = "Loose";
