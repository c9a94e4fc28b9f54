// The settings file: a Windows profile file ("[section]" lines and "key=value"
// lines) in code page 932. Keys and values passed in and out are code page 932
// bytes. A file saved in UTF-8 (with or without a byte-order mark) is read and
// written in UTF-8; a new file is code page 932.
//
// Writing changes the one key and nothing else: every other byte of a file
// edited by hand (comments, other sections, blank lines, line endings, the
// encoding) stays, and writing the value just read leaves the file as it is.
#pragma once

#include "KivonaError.h"

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

class SettingsError : public KivonaError {
public:
    using KivonaError::KivonaError;
};

// The value of `key` in `section` (names compared ignoring ASCII case, blanks
// around names and values dropped, then one pair of quotes around the value),
// cut to `maxBytes`; `fallback` when the
// file, the section or the key is missing or the file cannot be read.
std::string ReadProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
    std::string_view fallback, std::size_t maxBytes = 2047);

// Sets `key` in `section`, creating the file, the section or the key when
// missing. A value with blanks at either end is written in quotes, so it
// reads back as it was. The new content goes to a temporary file that replaces the old one
// by rename, so a failure leaves the file as it was. Throws SettingsError with
// a UTF-8 message for the user.
void WriteProfileString(
    const std::filesystem::path& file, std::string_view section, std::string_view key, std::string_view value);

// Where the online update downloads from: the national list (key URL) and,
// after it, the office list (key OfficeURL, skipped when empty).
inline constexpr const char* kSettingsFile = "kivona.ini";
std::filesystem::path SettingsPath(); // DataDir + kivona.ini
std::string ReadZipFileURL(); // code page 932 bytes, empty when unset
void WriteZipFileURL(std::string_view cp932Url);
std::string ReadOfficeFileURL(); // code page 932 bytes, empty when unset
void WriteOfficeFileURL(std::string_view cp932Url);
