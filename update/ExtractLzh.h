// Takes the national list out of the archive the postal authority distributes
// (LHA or ZIP, recognised by content, not by name).
#pragma once

#include "KivonaError.h"

#include <filesystem>
#include <stdexcept>
#include <string>

class ExtractError : public KivonaError {
public:
    using KivonaError::KivonaError;
};

inline constexpr const char* kListFileName = "KEN_ALL.CSV";

// Writes the archive's KEN_ALL.CSV member (found whatever its letter case) to
// folder/KEN_ALL.CSV and returns that path. Names inside the archive never
// become paths. Any failure throws ExtractError (UTF-8 message) and leaves no
// partly written file; a KEN_ALL.CSV already in the folder is then untouched.
std::filesystem::path ExtractLzh(const std::filesystem::path& archive, const std::filesystem::path& folder);

// True when the file's content is an LHA or ZIP archive.
bool IsListArchive(const std::filesystem::path& file);

// Converts `file` into the data files in outFolder: a KEN_ALL.CSV as it is, an
// archive holding one (recognised by content) unpacked into a temporary folder
// of its own first. False with a reason (UTF-8) on any failure; the data files
// are then as they were.
bool ImportListFile(
    const std::filesystem::path& file, const std::filesystem::path& outFolder, std::string* reason = nullptr);
