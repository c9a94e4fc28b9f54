/*
 * Writes a file's new version under a temporary name and renames it over the target. The calls go
 * write, finish, commit; the destructor removes whatever was not committed.
 */
#include "ReplacementFile.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error)
{
    throw std::system_error(error, std::generic_category());
}

} // namespace

ReplacementFile::ReplacementFile(fs::path target, mode_t mode)
    : path(std::move(target))
{
    // Beside the target, so the rename stays within one file system.
    std::string name = ".";
    // For town.dat this gives .town.dat.XXXXXX, whose X's mkostemp replaces to make a name not yet
    // in use.
    name.append(path.filename().string()).append(".XXXXXX");
    std::string pattern = (path.parent_path() / name).string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) fail(errno);
    temp = pattern;
    if (::fchmod(fd, mode) != 0) fail(errno);
}

ReplacementFile::~ReplacementFile()
{
    if (fd >= 0) ::close(fd);
    if (!temp.empty()) ::unlink(temp.c_str());
}

void ReplacementFile::write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    // The system may take fewer bytes than asked, so the rest is offered again.
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void ReplacementFile::finish()
{
    if (::fsync(fd) != 0) fail(errno);
    const int rc = ::close(fd);
    // Cleared before the result is checked, so the destructor does not close the descriptor twice.
    fd = -1;
    if (rc != 0) fail(errno);
}

void ReplacementFile::commit()
{
    if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
    // The temporary name is gone now; an empty one tells the destructor there is nothing to
    // remove.
    temp.clear();
}
