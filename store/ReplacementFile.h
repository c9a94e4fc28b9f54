// A new version of a file, written beside it under a temporary name and renamed
// over it only once it is complete and on disk: a failure at any point leaves
// the old file as it was, and a version never committed is removed again.
#pragma once

#include <cstddef>
#include <filesystem>

#include <sys/types.h>

class ReplacementFile {
public:
    // Every failure throws std::system_error with the system's error code.
    explicit ReplacementFile(std::filesystem::path target, mode_t mode = 0644);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    void write(const void* data, std::size_t size);
    // Flushed to disk and closed; the old file is still in place.
    void finish();
    // Renamed over the target; call after finish().
    void commit();

    const std::filesystem::path& target() const { return path; }

private:
    std::filesystem::path path;
    std::filesystem::path temp;
    int fd = -1;
};
