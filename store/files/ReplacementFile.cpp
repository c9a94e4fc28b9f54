#include "files/ReplacementFile.h"

#include "base/StoreError.h"

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 6;

[[noreturn]] void fail(int error)
{
    throw StoreFileError(error, "ファイルを書き出せません: " + SystemErrorText(error) + "。");
}

std::string randomSuffix()
{
    thread_local std::mt19937_64 random { std::random_device {}() };
    std::uniform_int_distribution<std::size_t> pick(0, kNameLetters.size() - 1);
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i)
        suffix += kNameLetters[pick(random)];
    return suffix;
}

fs::path folderOf(const fs::path& file)
{
    const fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

} // namespace

ReplacementFile::ReplacementFile(fs::path target)
    : path(std::move(target))
{
    create(std::nullopt);
}

ReplacementFile::ReplacementFile(fs::path target, mode_t mode)
    : path(std::move(target))
{
    create(mode);
}

void ReplacementFile::create(std::optional<mode_t> mode)
{
    struct stat old { };
    const bool hadOld = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (!mode && hadOld) mode = old.st_mode & 0777;

    // Beside the target, so the rename stays within one file system. Created
    // with 0666 so that the kernel applies the umask (and a default ACL) as to
    // any new file; mkstemp would force 0600.
    // Appended piece by piece: GCC 12 warns falsely on the concatenation at -O3.
    std::string prefix = ".";
    prefix.append(path.filename().string()).append(".");
    for (int attempt = 0;; ++attempt) {
        const fs::path candidate = folderOf(path) / (prefix + randomSuffix());
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temp = candidate;
            // Locked while this object lives: what tells a file being written
            // from one a killed run left. A duplicate keeps the lock past finish().
            lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (lockFd >= 0) ::flock(lockFd, LOCK_EX | LOCK_NB);
            break;
        }
        if (errno != EEXIST || attempt == 100) fail(errno);
    }
    // The constructor does not finish, so the destructor would not run: clean up here.
    auto undo = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        if (lockFd >= 0) ::close(lockFd);
        lockFd = -1;
        fd = -1;
        temp.clear();
        fail(error);
    };
    if (mode && ::fchmod(fd, *mode) != 0) undo(errno);
    // Owner and group follow the old file where the system allows it (root
    // converting someone else's data); elsewhere the new file is the caller's.
    if (hadOld && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0
        && errno != EPERM)
        undo(errno);
    // A new file that root makes in another user's folder is that user's.
    struct stat folder { };
    if (!hadOld && ::geteuid() == 0 && ::stat(folderOf(path).c_str(), &folder) == 0 && folder.st_uid != 0
        && ::fchown(fd, folder.st_uid, folder.st_gid) != 0)
        undo(errno);
}

ReplacementFile::~ReplacementFile()
{
    if (fd >= 0) ::close(fd);
    if (!temp.empty()) ::unlink(temp.c_str());
    if (lockFd >= 0) ::close(lockFd);
}

void ReplacementFile::write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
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

void ReplacementFile::setModificationTime(const struct timespec& time)
{
    const struct timespec times[2] = { { 0, UTIME_OMIT }, time };
    if (::futimens(fd, times) != 0) fail(errno);
}

void ReplacementFile::finish()
{
    if (::fsync(fd) != 0) fail(errno);
    if (::fstat(fd, &finished) != 0) fail(errno);
    const int rc = ::close(fd);
    fd = -1;
    if (rc != 0) fail(errno);
}

void ReplacementFile::commit()
{
    renameIntoPlace();
    SyncFolder(folderOf(path));
}

void ReplacementFile::renameIntoPlace()
{
    if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
    temp.clear();
    if (lockFd >= 0) ::close(lockFd);
    lockFd = -1;
}

void ReplacementFile::RemoveStaleTemporaries(const fs::path& folder, std::string_view targetName)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<fs::path> candidates;
    while (const dirent* entry = ::readdir(dir))
        if (IsTemporaryName(entry->d_name, targetName)) candidates.push_back(folder / entry->d_name);
    ::closedir(dir);
    for (const fs::path& file : candidates) {
        struct stat st {
        }, opened {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Removed while holding the lock and only when the name is still that file.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino
            && opened.st_dev == st.st_dev)
            ::unlink(file.c_str());
        ::close(fd);
    }
}

bool ReplacementFile::IsTemporaryName(std::string_view fileName, std::string_view targetName)
{
    if (fileName.size() != targetName.size() + 2 + kSuffixLength) return false;
    if (fileName[0] != '.' || fileName.substr(1, targetName.size()) != targetName
        || fileName[1 + targetName.size()] != '.')
        return false;
    for (const char c : fileName.substr(targetName.size() + 2))
        if (kNameLetters.find(c) == std::string_view::npos) return false;
    return true;
}

void SyncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(errno);
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0 && error != EINVAL) fail(error);
}
