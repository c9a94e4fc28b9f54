// Takes the national list out of the archive the postal authority distributes
// (LHA or ZIP, recognised by content, not by name).
#pragma once

#include <filesystem>
#include <stdexcept>

class ExtractError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kListFileName = "KEN_ALL.CSV";

// Writes the archive's KEN_ALL.CSV member (found whatever its letter case) to
// folder/KEN_ALL.CSV and returns that path. Names inside the archive never
// become paths. Any failure throws ExtractError (UTF-8 message) and leaves no
// partly written file; a KEN_ALL.CSV already in the folder is then untouched.
std::filesystem::path ExtractLzh(const std::filesystem::path& archive, const std::filesystem::path& folder);

// True when the file's content is an LHA or ZIP archive.
bool IsListArchive(const std::filesystem::path& file);
