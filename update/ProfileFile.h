// The settings file: a Windows profile file ("[section]" lines and "key=value"
// lines) in code page 932. Keys and values are code page 932 bytes.
//
// Writing changes the one key and nothing else: every other byte of a file
// edited by hand (comments, other sections, blank lines, line endings) stays.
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
// around names and values dropped), cut to `maxBytes`; `fallback` when the
// file, the section or the key is missing or the file cannot be read.
std::string ReadProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
    std::string_view fallback, std::size_t maxBytes = 2047);

// Sets `key` in `section`, creating the file, the section or the key when
// missing. The new content goes to a temporary file that replaces the old one
// by rename, so a failure leaves the file as it was. Throws SettingsError with
// a UTF-8 message for the user.
void WriteProfileString(
    const std::filesystem::path& file, std::string_view section, std::string_view key, std::string_view value);

// The one setting of the program: where the online update downloads from.
inline constexpr const char* kSettingsFile = "kivona.ini";
std::filesystem::path SettingsPath(); // DataDir + kivona.ini
std::string ReadZipFileURL(); // code page 932 bytes, empty when unset
void WriteZipFileURL(std::string_view cp932Url);
