#include "files/VerifiedCopies.h"

#include "files/DataFolderRule.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kHead = "kivona verified files 1";
// A few sets' files: older notes give way to newer ones.
constexpr std::size_t kMaxNotes = 64;
constexpr std::size_t kMaxBytes = 64 * 1024;
// How long a file must have been left alone to be noted (see RememberVerified).
constexpr std::time_t kSettledSeconds = 2;

struct Note {
    std::uint64_t device = 0, inode = 0, size = 0, hash = 0;
    std::int64_t mtimeSeconds = 0, mtimeNanoseconds = 0, ctimeSeconds = 0, ctimeNanoseconds = 0;

    static Note of(const struct stat& st, std::uint64_t hash)
    {
        return { static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), hash, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
            st.st_ctim.tv_nsec };
    }
    bool sameFile(const Note& other) const { return device == other.device && inode == other.inode; }
    bool operator==(const Note&) const = default;
};

// The notes as they stand; none when the file is missing, not the user's own,
// not a plain file, too long or not in this form.
std::vector<Note> readNotes(const fs::path& path)
{
    std::vector<Note> notes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return notes;
    struct stat st { };
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && static_cast<std::uint64_t>(st.st_size) <= kMaxBytes) {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kHead) return notes;
    while (std::getline(lines, line) && notes.size() < kMaxNotes) {
        std::istringstream words(line);
        Note n;
        words >> n.device >> n.inode >> n.size >> std::hex >> n.hash >> std::dec >> n.mtimeSeconds >> n.mtimeNanoseconds
            >> n.ctimeSeconds >> n.ctimeNanoseconds;
        if (!words.fail()) notes.push_back(n);
    }
    return notes;
}

} // namespace

fs::path VerifiedCopiesFile()
{
    const fs::path base = UserBaseFolder("XDG_CACHE_HOME", ".cache");
    return base.empty() ? fs::path() : base / "kivona" / "verified-files";
}

bool VerifiedBefore(const struct stat& st, std::uint64_t hash)
{
    const fs::path path = VerifiedCopiesFile();
    if (path.empty()) return false;
    const Note wanted = Note::of(st, hash);
    const std::vector<Note> notes = readNotes(path);
    return std::find(notes.begin(), notes.end(), wanted) != notes.end();
}

void RememberVerified(const struct stat& st, std::uint64_t hash)
{
    // A file changed after this moment gets a later change time, by at least
    // the clock's step: one changed just before might still share its times.
    if (st.st_ctim.tv_sec > std::time(nullptr) - kSettledSeconds) return;
    const fs::path path = VerifiedCopiesFile();
    if (path.empty()) return;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return;
    std::vector<Note> notes = readNotes(path);
    const Note note = Note::of(st, hash);
    std::erase_if(notes, [&](const Note& n) { return n.sameFile(note); });
    notes.push_back(note);
    if (notes.size() > kMaxNotes) notes.erase(notes.begin(), notes.end() - kMaxNotes);

    std::ostringstream text;
    text << kHead << '\n';
    for (const Note& n : notes)
        text << n.device << ' ' << n.inode << ' ' << n.size << ' ' << std::hex << n.hash << std::dec << ' '
             << n.mtimeSeconds << ' ' << n.mtimeNanoseconds << ' ' << n.ctimeSeconds << ' ' << n.ctimeNanoseconds
             << '\n';
    const std::string bytes = text.str();
    // Written beside it and renamed over it: a reader sees the old notes or the new.
    std::string temp = (path.parent_path() / ".verified-files.XXXXXX").string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool ok = true;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}
