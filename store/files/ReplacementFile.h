// A new version of a file, written beside it under a temporary name and renamed
// over it only once it is complete and on disk: a failure at any point leaves
// the old file as it was, and a version never committed is removed again.
//
// This is the one way the program replaces a file it keeps: the data files, the
// set's own file, the settings file, the list taken out of an archive, the
// downloaded archive. A symbolic link at the target's name is replaced by the
// new file, never written through (the settings file resolves its link first,
// as a link there is the user's own choice of file).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

class ReplacementFile {
public:
    // The new file gets the old file's permission bits, or for a new file what
    // the umask leaves of 0666. Every failure throws StoreFileError with the
    // system's error code and leaves nothing behind.
    explicit ReplacementFile(std::filesystem::path target);
    // The same, but the new file gets `mode` whatever the old one had.
    ReplacementFile(std::filesystem::path target, mode_t mode);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    void write(const void* data, std::size_t size);
    // Gives the new file this modification time (call before finish()).
    void setModificationTime(const struct timespec& time);
    // Flushed to disk and closed; the old file is still in place.
    void finish();
    // The new file as finish() left it (device, inode, size, times); a rename
    // keeps all of them.
    const struct stat& finishedStatus() const { return finished; }
    // Renamed over the target, then the folder flushed to disk so that the new
    // name survives a power cut; call after finish(). When the rename fails the
    // old file stays; when the flush of the folder fails the new file is in
    // place but may not survive a crash: both throw.
    void commit();
    // Only the rename of commit(): for a set of files renamed one after the
    // other, whose folder the caller flushes once after the last.
    void renameIntoPlace();

    const std::filesystem::path& target() const { return path; }

    // True for the name of a temporary file that a ReplacementFile of a file
    // named `targetName` creates: "." + targetName + "." + six letters or digits.
    static bool IsTemporaryName(std::string_view fileName, std::string_view targetName);

    // Removes the temporary files of `targetName` in `folder` that killed runs
    // left: only regular files of this user, and only those whose lock no
    // living ReplacementFile holds, whatever their age.
    static void RemoveStaleTemporaries(const std::filesystem::path& folder, std::string_view targetName);

private:
    void create(std::optional<mode_t> mode);

    std::filesystem::path path;
    std::filesystem::path temp;
    int fd = -1;
    int lockFd = -1; // the temporary file locked until it is renamed or removed
    struct stat finished { };
};

// Flushes a folder's entries (new names, renames, removals) to disk. Throws
// StoreFileError; a file system that cannot flush folders is accepted.
void SyncFolder(const std::filesystem::path& folder);
