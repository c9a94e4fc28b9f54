// The settings file: a Windows profile file ("[section]" lines and "key=value"
// lines) in code page 932. Keys and values passed in and out are code page 932
// bytes. A file saved in UTF-8 (with or without a byte-order mark) is read and
// written in UTF-8, where code page 932 would not read as well (see
// encodingOf); a new file is code page 932.
//
// Writing changes the one key and nothing else: every other byte of a file
// edited by hand (comments, other sections, blank lines, line endings, the
// encoding) stays, and writing the value just read leaves the file as it is.
#pragma once

#include "base/KivonaError.h"
#include "files/SettingsNames.h"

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
// by rename, so a failure leaves the file as it was. Done under the data
// folder's lock, reading the file anew, so two writers never lose an update;
// a symbolic link at the name has its target rewritten; a read-only file is
// refused and kept. Throws SettingsError with a UTF-8 message for the user.
void WriteProfileString(
    const std::filesystem::path& file, std::string_view section, std::string_view key, std::string_view value);

// The settings of a data folder, in its kivona.ini (names in SettingsNames.h).
std::filesystem::path SettingsPath(const std::filesystem::path& folder);
// Where the online update downloads from: code page 932 bytes, empty when unset.
std::string ReadZipFileURL(const std::filesystem::path& folder);
void WriteZipFileURL(const std::filesystem::path& folder, std::string_view cp932Url);
// The office list's address, fetched after the national list (key OfficeURL,
// skipped when empty): code page 932 bytes, empty when unset.
std::string ReadOfficeFileURL(const std::filesystem::path& folder);
void WriteOfficeFileURL(const std::filesystem::path& folder, std::string_view cp932Url);

// A yes-or-no value: 1, true, yes or on (in any case) is true, 0, false, no or
// off false; a missing or other value is `fallback`. Written as 1 or 0.
bool ReadProfileBool(const std::filesystem::path& file, std::string_view section, std::string_view key, bool fallback);
void WriteProfileBool(const std::filesystem::path& file, std::string_view section, std::string_view key, bool value);

// The free-text search's loose box, off unless set.
bool ReadLooseSeek(const std::filesystem::path& folder);
void WriteLooseSeek(const std::filesystem::path& folder, bool on);
