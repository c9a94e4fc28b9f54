#include "ExtractLzh.h"

#include "U_EOrpex.h"
#include "base/SystemErrorText.h"
#include "files/DataFolderNames.h"
#include "files/ReplacementFile.h"
#include "offices/OfficeList.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// libarchive, and the libraries it pulls in (libxml2, ICU and more), are
// loaded at the first archive: the other commands start without them.
#define KIVONA_ARCHIVE_FUNCTIONS(X)                                                                                    \
    X(archive_entry_filetype)                                                                                          \
    X(archive_entry_mtime)                                                                                             \
    X(archive_entry_mtime_is_set)                                                                                      \
    X(archive_entry_mtime_nsec)                                                                                        \
    X(archive_entry_pathname)                                                                                          \
    X(archive_entry_size)                                                                                              \
    X(archive_entry_size_is_set)                                                                                       \
    X(archive_error_string)                                                                                            \
    X(archive_read_data)                                                                                               \
    X(archive_read_free)                                                                                               \
    X(archive_read_new)                                                                                                \
    X(archive_read_next_header)                                                                                        \
    X(archive_read_open_fd)                                                                                            \
    X(archive_read_support_filter_none)                                                                                \
    X(archive_read_support_format_lha)                                                                                 \
    X(archive_read_support_format_zip)

struct LibArchive {
#define KIVONA_ARCHIVE_POINTER(f) decltype(&::f) f = nullptr;
    KIVONA_ARCHIVE_FUNCTIONS(KIVONA_ARCHIVE_POINTER)
#undef KIVONA_ARCHIVE_POINTER
};

const LibArchive& libarchive()
{
    // Loaded once and kept; a failure throws and is tried again at the next archive.
    static const LibArchive lib = [] {
        LibArchive l;
        void* handle = ::dlopen(KIVONA_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw ExtractError(
                std::string("アーカイブを読むためのライブラリ " KIVONA_LIBARCHIVE_SONAME " を読み込めません: ")
                + ::dlerror());
#define KIVONA_ARCHIVE_LOOKUP(f)                                                                                       \
    l.f = reinterpret_cast<decltype(l.f)>(::dlsym(handle, #f));                                                        \
    if (!l.f) throw ExtractError("ライブラリ " KIVONA_LIBARCHIVE_SONAME " に " #f " がありません");
        KIVONA_ARCHIVE_FUNCTIONS(KIVONA_ARCHIVE_LOOKUP)
#undef KIVONA_ARCHIVE_LOOKUP
        return l;
    }();
    return lib;
}

struct ArchiveFree {
    void operator()(archive* a) const { libarchive().archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

std::string quoted(const fs::path& p)
{
    return "「" + p.string() + "」";
}

std::string reasonOf(archive* a)
{
    const char* s = libarchive().archive_error_string(a);
    return s ? std::string(" (") + s + ")" : std::string();
}

std::string notRegular(const fs::path& file)
{
    return quoted(file) + "は通常のファイルではありません (フォルダ、FIFO、デバイスなどは読みません)。";
}

class UniqueFd {
public:
    explicit UniqueFd(int fd)
        : fd(fd)
    {
    }
    ~UniqueFd()
    {
        if (fd >= 0) ::close(fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// An archive read from a regular file only: opened without blocking and
// checked before a byte is read, so a FIFO or a device named like an archive
// neither hangs the reader nor feeds it endlessly. Only the two formats the
// list is distributed in: a wider net would let any tar or cpio file pass for
// a list archive.
class ArchiveReader {
public:
    explicit ArchiveReader(const fs::path& file)
        : fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))
    {
        if (fd.get() < 0)
            throw ExtractError("アーカイブ" + quoted(file) + "を開けません。(" + SystemErrorText(errno) + ")");
        struct stat st { };
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw ExtractError(notRegular(file));
        a.reset(libarchive().archive_read_new());
        if (!a) throw ExtractError("アーカイブを読むためのメモリが足りません。");
        libarchive().archive_read_support_format_lha(a.get());
        libarchive().archive_read_support_format_zip(a.get());
        libarchive().archive_read_support_filter_none(a.get());
        if (libarchive().archive_read_open_fd(a.get(), fd.get(), 64 * 1024) != ARCHIVE_OK)
            throw ExtractError("アーカイブ" + quoted(file) + "を開けません。" + reasonOf(a.get()));
    }
    archive* get() const { return a.get(); }

private:
    UniqueFd fd; // closed after the archive is freed
    ArchivePtr a;
};

// The last part of a member name, whichever separator the archiver used.
std::string_view baseName(std::string_view name)
{
    const auto cut = name.find_last_of("/\\");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

bool atTopLevel(std::string_view name)
{
    while (name.starts_with("./") || name.starts_with(".\\"))
        name.remove_prefix(2);
    return name.find_first_of("/\\") == std::string_view::npos;
}

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

[[noreturn]] void cannotWrite(const fs::path& target, const StoreFileError& e)
{
    throw ExtractError(target.filename().string() + " を" + quoted(target.parent_path()) + "に書き込めません。("
        + SystemErrorText(e.code().value()) + ")");
}

[[noreturn]] void damaged(const fs::path& archiveFile, archive* a)
{
    throw ExtractError(
        "アーカイブ" + quoted(archiveFile) + "が壊れているか、LHA・ZIP 形式ではありません。" + reasonOf(a));
}

[[noreturn]] void tooLarge(const fs::path& archiveFile, std::uint64_t maxBytes, const char* member)
{
    constexpr std::uint64_t MiB = 1024 * 1024;
    const std::string cap
        = maxBytes % MiB == 0 ? std::to_string(maxBytes / MiB) + " MiB" : std::to_string(maxBytes) + " バイト";
    throw ExtractError("アーカイブ" + quoted(archiveFile) + "の " + member + " が大きすぎます (上限 " + cap
        + ")。郵便番号の一覧ではないか、壊れています。");
}

// Which member an extraction takes: the national list by its name, the
// office list by its first line.
enum class Wanted { National, Office };

const char* fileNameOf(Wanted wanted)
{
    return wanted == Wanted::National ? kListFileName : kOfficeListFileName;
}

// The start of the current member, enough for its first line (a few hundred bytes).
std::string firstBytes(archive* a)
{
    constexpr std::size_t kPeek = 64 * 1024;
    std::string head(kPeek, '\0');
    std::size_t got = 0;
    while (got < kPeek) {
        const la_ssize_t n = libarchive().archive_read_data(a, head.data() + got, kPeek - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (std::memchr(head.data(), '\n', got)) break;
    }
    head.resize(got);
    return head;
}

bool isOfficeList(archive* a)
{
    const std::string bytes = firstBytes(a);
    std::string_view head = std::string_view(bytes).substr(0, bytes.find('\n'));
    if (!head.empty() && head.back() == '\r') head.remove_suffix(1);
    return ListKindOfLine(head) == ListKind::Office;
}

// The positions of the members that may be the wanted list, and of those of
// them at the archive's top level.
struct Candidates {
    std::vector<std::size_t> all, topLevel;
};

// The authority's archives hold one list each; an archive of many members is
// not one of them, and is refused before its members are looked into, so
// that judging any archive stays quick.
constexpr std::size_t kMaxMembers = 256;

Candidates findCandidates(const fs::path& archiveFile, Wanted wanted)
{
    ArchiveReader reader(archiveFile);
    Candidates found;
    archive_entry* entry = nullptr;
    for (std::size_t index = 0;; ++index) {
        const int rc = libarchive().archive_read_next_header(reader.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) damaged(archiveFile, reader.get());
        if (index >= kMaxMembers)
            throw ExtractError("アーカイブ" + quoted(archiveFile) + "には " + std::to_string(kMaxMembers)
                + " 個を超えるファイルがあります。郵便番号の一覧のアーカイブではありません。");
        const char* name = libarchive().archive_entry_pathname(entry);
        // Links and folders are never followed, only a plain file counts.
        if (!name || libarchive().archive_entry_filetype(entry) != AE_IFREG) continue;
        if (wanted == Wanted::National) {
            if (!sameIgnoringAsciiCase(baseName(name), kListFileName)) continue;
        } else {
            // By name and size first: only a member that may be a list is read.
            if (sameIgnoringAsciiCase(baseName(name), kListFileName)) continue;
            if (libarchive().archive_entry_size_is_set(entry)
                && (libarchive().archive_entry_size(entry) == 0
                    || static_cast<std::uint64_t>(libarchive().archive_entry_size(entry)) > kMaxListBytes))
                continue;
            if (!isOfficeList(reader.get())) continue;
        }
        found.all.push_back(index);
        if (atTopLevel(name)) found.topLevel.push_back(index);
    }
    return found;
}

// The position of the list among the archive's members. Several of them (an
// old copy in a folder, say): the one at the top level, when exactly one is.
std::size_t findList(const fs::path& archiveFile, Wanted wanted)
{
    const Candidates found = findCandidates(archiveFile, wanted);
    if (found.topLevel.size() == 1) return found.topLevel.front();
    if (found.topLevel.empty() && found.all.size() == 1) return found.all.front();
    const std::string what = wanted == Wanted::National ? std::string(kListFileName) : std::string("事業所の一覧");
    if (found.all.empty()) throw ExtractError("アーカイブ" + quoted(archiveFile) + "に " + what + " がありません。");
    throw ExtractError("アーカイブ" + quoted(archiveFile) + "には " + what + " が " + std::to_string(found.all.size())
        + " 個あり、どれを取り込むか決められません。");
}

fs::path extractList(const fs::path& archiveFile, const fs::path& folder, std::uint64_t maxBytes, Wanted wanted)
{
    const std::size_t index = findList(archiveFile, wanted);
    ArchiveReader reader(archiveFile);
    archive* a = reader.get();
    archive_entry* entry = nullptr;
    for (std::size_t i = 0; i <= index; ++i) {
        if (libarchive().archive_read_next_header(a, &entry) < ARCHIVE_WARN) damaged(archiveFile, a);
    }
    // The archive is read twice; one replaced in between (by another update)
    // must not hand over some other member in the list's place. The office
    // list's content is checked line by line by its importer.
    const char* name = libarchive().archive_entry_pathname(entry);
    if (!name || libarchive().archive_entry_filetype(entry) != AE_IFREG
        || (wanted == Wanted::National && !sameIgnoringAsciiCase(baseName(name), kListFileName)))
        throw ExtractError("アーカイブ" + quoted(archiveFile) + "が読み取り中に変わりました。もう一度お試しください。");
    if (libarchive().archive_entry_size_is_set(entry)
        && static_cast<std::uint64_t>(libarchive().archive_entry_size(entry)) > maxBytes)
        tooLarge(archiveFile, maxBytes, fileNameOf(wanted));

    // Written beside the old list and flushed to disk before it replaces it,
    // so neither a failure nor a crash leaves a short list under the real name.
    const fs::path target = folder / fileNameOf(wanted);
    try {
        ReplacementFile out(target);
        char buffer[64 * 1024];
        std::uint64_t total = 0;
        for (;;) {
            const la_ssize_t n = libarchive().archive_read_data(a, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0)
                throw ExtractError("アーカイブ" + quoted(archiveFile) + "の " + fileNameOf(wanted)
                    + " を読み出せません。途中で切れているか壊れています。" + reasonOf(a));
            // The size in the header may lie: the bytes themselves are counted.
            total += static_cast<std::uint64_t>(n);
            if (total > maxBytes) tooLarge(archiveFile, maxBytes, fileNameOf(wanted));
            out.write(buffer, static_cast<std::size_t>(n));
        }
        // The member's time is the list's date, which the import records.
        if (libarchive().archive_entry_mtime_is_set(entry))
            out.setModificationTime(
                { libarchive().archive_entry_mtime(entry), libarchive().archive_entry_mtime_nsec(entry) });
        out.finish();
        out.commit();
    } catch (const StoreFileError& e) {
        cannotWrite(target, e);
    }
    return target;
}

} // namespace

std::filesystem::path ExtractLzh(
    const std::filesystem::path& archiveFile, const std::filesystem::path& folder, std::uint64_t maxBytes)
{
    return extractList(archiveFile, folder, maxBytes, Wanted::National);
}

std::filesystem::path ExtractOfficeList(
    const std::filesystem::path& archiveFile, const std::filesystem::path& folder, std::uint64_t maxBytes)
{
    return extractList(archiveFile, folder, maxBytes, Wanted::Office);
}

bool HoldsNationalList(const std::filesystem::path& archiveFile)
{
    return !findCandidates(archiveFile, Wanted::National).all.empty();
}

namespace {

// True when `file` cannot be an archive the archive library would read, by
// the bytes those formats must have: an LHA header's method ("-lh5-") at byte
// 2, or a program it is appended to ("MZ"); a ZIP's "PK" at the start, or its
// directory's end ("PK\5\6") in the last 64 KiB and a little. A list, text,
// has none of them, and is told without loading the library at all.
bool cannotBeArchive(const fs::path& file)
{
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st { };
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char head[3] = {};
    if (::pread(fd.get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
    if (head[2] == '-' || std::string_view(head, 2) == "MZ" || std::string_view(head, 2) == "PK") return false;
    constexpr off_t kTail = 64 * 1024 + 64;
    std::vector<char> tail(static_cast<std::size_t>(std::min<off_t>(st.st_size, kTail)));
    const off_t from = st.st_size - static_cast<off_t>(tail.size());
    if (::pread(fd.get(), tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) return false;
    return std::string_view(tail.data(), tail.size()).find("PK\5\6") == std::string_view::npos;
}

} // namespace

bool IsListArchive(const std::filesystem::path& file)
{
    if (cannotBeArchive(file)) return false;
    try {
        ArchiveReader reader(file);
        archive_entry* entry = nullptr;
        return libarchive().archive_read_next_header(reader.get(), &entry) >= ARCHIVE_WARN;
    } catch (const ExtractError&) {
        return false;
    }
}

ScratchFolder::ScratchFolder(const fs::path& parent)
{
    fs::path base = parent;
    if (base.empty()) {
        std::error_code ec;
        base = fs::temp_directory_path(ec);
        if (ec)
            throw ExtractError("作業用のフォルダを作れません。一時ファイル用のフォルダ (環境変数 TMPDIR "
                               "など) がないか、フォルダではありません。");
    }
    for (int attempt = 0;; ++attempt) {
        std::string pattern = (base / kScratchPrefix).string() + "XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw ExtractError("作業用のフォルダを" + quoted(base) + "に作れません。(" + SystemErrorText(errno) + ")");
        // Locked for as long as this run lives: what tells a scratch folder in
        // use from one a killed run left, whatever its age.
        lockFd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lockFd >= 0 && ::flock(lockFd, LOCK_EX) == 0) {
            // Another run's clean-up may have taken it between its making and the lock.
            struct stat byName {
            }, locked {};
            if (::lstat(pattern.c_str(), &byName) == 0 && ::fstat(lockFd, &locked) == 0
                && byName.st_ino == locked.st_ino && byName.st_dev == locked.st_dev) {
                folder = pattern;
                return;
            }
        }
        if (lockFd >= 0) ::close(lockFd);
        lockFd = -1;
        if (attempt == 10) throw ExtractError("作業用のフォルダを" + quoted(base) + "に確保できません。");
    }
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (lockFd >= 0) ::close(lockFd);
}

void ScratchFolder::removeStale(const fs::path& parent)
{
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kScratchPrefix) || name.size() != kScratchPrefix.size() + 6) continue;
        // Only a folder of ours: never another user's, never through a link.
        struct stat st { };
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat locked { };
        // The lock free: the run that made it is gone. Removed while holding
        // it, so a run that is just locking a new folder of that name waits
        // and then sees it gone.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 && locked.st_ino == st.st_ino
            && locked.st_dev == st.st_dev) {
            std::error_code e;
            fs::remove_all(it->path(), e);
        }
        ::close(fd);
    }
}

bool ImportListFile(const fs::path& file, const fs::path& outFolder, std::string* reason, std::string* note)
{
    auto fail = [reason](std::string why) {
        if (reason) *reason = std::move(why);
        return false;
    };
    try {
        // Looked at, not opened: opening a FIFO would wait for a writer.
        struct stat st { };
        if (::stat(file.c_str(), &st) != 0)
            return fail(errno == ENOENT
                    ? "ファイル" + quoted(file) + "がありません。"
                    : "ファイル" + quoted(file) + "を調べられません。(" + SystemErrorText(errno) + ")");
        if (!S_ISREG(st.st_mode)) return fail(notRegular(file));
        // Which list, by content: the national one keeps its path exactly,
        // whatever is neither goes that way too and is refused by its importer.
        if (!IsListArchive(file))
            return DetectListKind(file) == ListKind::Office ? ImportJigyosyo(file, outFolder, reason)
                                                            : ImportKenAll(file, outFolder, reason);
        std::error_code ec;
        if (const fs::path temp = fs::temp_directory_path(ec); !ec) ScratchFolder::removeStale(temp);
        const ScratchFolder scratch;
        const bool national = HoldsNationalList(file);
        const bool offices = !findCandidates(file, Wanted::Office).all.empty();
        if (!national && !offices)
            return fail("アーカイブ" + quoted(file) + "には " + kListFileName + " も事業所の一覧 ("
                + kOfficeListFileName + ") もありません。");
        if (!national) return ImportJigyosyo(ExtractOfficeList(file, scratch.path()), outFolder, reason);
        if (!ImportKenAll(ExtractLzh(file, scratch.path()), outFolder, reason)) return false;
        if (!offices) return true;
        // Both lists: each replaces its own set, all or nothing.
        std::string why;
        try {
            if (ImportJigyosyo(ExtractOfficeList(file, scratch.path()), outFolder, &why)) {
                if (note)
                    *note = "全国の一覧と事業所の一覧（事業所 " + std::to_string(CheckOfficeSet(outFolder).offices)
                        + " 件）を取り込みました。";
                return true;
            }
        } catch (const KivonaError& e) {
            why = e.what();
        }
        return fail(
            "全国の一覧は取り込みましたが、事業所の一覧は取り込めませんでした（事業所のデータは元のままです）: " + why);
    } catch (const KivonaError& e) {
        return fail(e.what());
    } catch (const std::exception& e) {
        return fail(std::string("取り込みを続けられません。(") + e.what() + ")");
    }
}

void ConvertInstalledList(const fs::path& installedList, const fs::path& folder)
{
    if (installedList.empty()) return;
    std::string reason;
    if (!ImportListFile(installedList, folder, &reason))
        throw KivonaError("同梱の郵便番号データを変換できませんでした: " + reason);
}
