#include "files/DataSet.h"

#include "base/Hash64.h"
#include "files/VerifiedCopies.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace storedetail {

SetStepHook setStepHook = nullptr;

namespace {

    constexpr std::string_view kJournalHead = "kivona import journal 1";

    void step(SetStep s, const char* name = "")
    {
        if (setStepHook) setStepHook(s, name);
    }

    [[noreturn]] void failOn(const std::string& doing, const fs::path& file, int error)
    {
        throw StoreError(displayName(file) + " " + doing + ": " + SystemErrorText(error) + "。");
    }

    fs::path backupOf(const fs::path& folder, const char* name)
    {
        // Appended piece by piece: GCC 12 warns falsely on the concatenation at -O3.
        std::string backup = ".";
        backup.append(name).append(kBackupSuffix);
        return folder / backup;
    }

    bool sameFile(const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    // A regular file of the running user's; for root in another user's
    // folder, also one of that user's, which is whom root's runs leave their
    // files to there.
    bool ownRegularFile(const struct stat& st, const fs::path& folder)
    {
        if (!S_ISREG(st.st_mode)) return false;
        if (st.st_uid == ::geteuid()) return true;
        struct stat dir { };
        return ::geteuid() == 0 && ::stat(folder.c_str(), &dir) == 0 && dir.st_uid == st.st_uid;
    }

    // The owner of `folder` for a file root makes in it; nothing otherwise.
    void giveToFolderOwner(int fd, const fs::path& folder)
    {
        struct stat dir { };
        if (::geteuid() == 0 && ::stat(folder.c_str(), &dir) == 0 && dir.st_uid != 0)
            (void)!::fchown(fd, dir.st_uid, dir.st_gid);
    }

    [[noreturn]] void notOurs(const fs::path& file)
    {
        throw StoreError(file.string()
            + " はこのプログラムが作ったファイルではありません（別のユーザーのファイル、シンボリックリンク、"
              "フォルダーなど）。何も変更していません。確かめて取り除いてから、やり直してください。");
    }

    std::string userName(uid_t uid)
    {
        if (uid == 0) return "root";
        std::vector<char> buffer(16384);
        struct passwd entry { };
        struct passwd* found = nullptr;
        if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
        return "UID " + std::to_string(uid);
    }

    // A journal of another user's: left by a run of root's (or of an older
    // version) killed in this folder. It is what puts the old files back:
    // removed, it would leave a mixed set. Its owner's or root's next reader
    // repairs the set and leaves every file to the folder's owner.
    [[noreturn]] void foreignJournal(const fs::path& folder, const fs::path& file, uid_t owner)
    {
        const std::string who = ::geteuid() == 0 || owner == 0 ? userName(owner) : userName(owner) + " か root";
        throw StoreError(file.string() + " は中断された取り込みの記録で、別のユーザー（" + userName(owner)
            + "）のファイルです。このユーザーでは後始末ができないので、何も変更していません。このファイルは削除"
              "しないでください（データファイルの組が混ざります）。"
            + who + " として「kivona-tool info --data " + folder.string()
            + "」を実行すると後始末が済み、このユーザーで使えるようになります。");
    }

    void syncFolder(const fs::path& folder)
    {
        try {
            SyncFolder(folder);
        } catch (const StoreFileError& e) {
            failOn("のフォルダーをディスクに書き出せません", folder / ".", e.code().value());
        }
    }

    void removeFile(const fs::path& file)
    {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) failOn("を削除できません", file, errno);
    }

    // What the journal says of one member: no old version, or the old file
    // (device and inode) that was backed up.
    struct JournalEntry {
        bool fresh = false;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> old;
    };
    using Journal = std::map<std::string, JournalEntry>;

    // The journal of `set`; nullopt when there is none. Throws, naming it, when
    // something that is not ours stands at its name. A file of ours cut short
    // by a crash reads as a journal of nothing: it was written and flushed
    // before any backup was made, so none was.
    std::optional<Journal> readJournal(const fs::path& folder, const FileSet& set)
    {
        const fs::path file = folder / set.journal;
        struct stat st { };
        if (::lstat(file.c_str(), &st) != 0) {
            if (errno == ENOENT) return std::nullopt;
            failOn("を調べられません", file, errno);
        }
        if (S_ISREG(st.st_mode) && !ownRegularFile(st, folder)) foreignJournal(folder, file, st.st_uid);
        if (!ownRegularFile(st, folder)) notOurs(file);
        Journal journal;
        if (st.st_size > 64 * 1024) return journal;
        const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) failOn("を読めません", file, errno);
        std::string text(static_cast<std::size_t>(st.st_size), '\0');
        const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
        ::close(fd);
        if (got < 0) failOn("を読めません", file, errno);
        text.resize(static_cast<std::size_t>(got));
        if (text.compare(0, kJournalHead.size(), kJournalHead) != 0) return journal;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string name, state;
            words >> name >> state;
            if (std::find_if(set.members.begin(), set.members.end(), [&](const char* m) { return name == m; })
                == set.members.end())
                continue;
            JournalEntry& entry = journal[name];
            entry.fresh = state == "new";
            std::uint64_t device = 0, inode = 0;
            if (state == "old" && words >> device >> inode) entry.old = std::make_pair(device, inode);
        }
        return journal;
    }

    void writeJournal(const fs::path& folder, const FileSet& set, const Journal& journal)
    {
        std::string text(kJournalHead);
        text += '\n';
        for (const char* name : set.members) {
            const JournalEntry& entry = journal.at(name);
            text += name;
            if (entry.fresh)
                text += " new\n";
            else
                text += " old " + std::to_string(entry.old->first) + " " + std::to_string(entry.old->second) + "\n";
        }
        const fs::path file = folder / set.journal;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) failOn("を作れません", file, errno);
        // Like the data files, the folder owner's: a run of root's killed in a
        // user's folder leaves nothing the user's next run cannot repair.
        giveToFolderOwner(fd, folder);
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const int error = errno;
        const bool synced = written && ::fsync(fd) == 0;
        const int syncError = errno;
        ::close(fd);
        if (!written || !synced) {
            ::unlink(file.c_str());
            failOn("を書き込めません", file, written ? syncError : (error ? error : ENOSPC));
        }
    }

    // Puts the old set back, or finishes the removal of backups; see DataSet.h.
    // Looks at every name first and changes nothing when one is not ours.
    bool repairSet(const fs::path& folder, const FileSet& set)
    {
        const auto journal = readJournal(folder, set);
        enum class Action { None, RemoveBackup, RestoreBackup, RemoveTarget };
        std::vector<std::pair<const char*, Action>> plan;
        for (const char* name : set.members) {
            const fs::path target = folder / name;
            const fs::path backup = backupOf(folder, name);
            const JournalEntry entry = journal && journal->count(name) ? journal->at(name) : JournalEntry {};
            struct stat b {
            }, t {};
            const bool hasTarget = ::lstat(target.c_str(), &t) == 0;
            if (!hasTarget && errno != ENOENT) failOn("を調べられません", target, errno);
            if (::lstat(backup.c_str(), &b) == 0) {
                // Ours: the very file the journal recorded, or a regular file of ours.
                const bool recorded = entry.old && entry.old->first == b.st_dev && entry.old->second == b.st_ino;
                if (!recorded && !ownRegularFile(b, folder)) notOurs(backup);
                if (hasTarget && sameFile(b, t))
                    plan.emplace_back(name, Action::RemoveBackup); // the old file is still in place
                else if (journal || !hasTarget)
                    plan.emplace_back(name, Action::RestoreBackup); // a missing file comes back, never goes
                else
                    plan.emplace_back(name, Action::RemoveBackup); // left by a finished run
            } else if (errno != ENOENT) {
                failOn("を調べられません", backup, errno);
            } else if (entry.fresh && hasTarget) {
                // Made by the unfinished run: there was no old version to go back to.
                if (!ownRegularFile(t, folder)) notOurs(target);
                plan.emplace_back(name, Action::RemoveTarget);
            }
        }
        for (const auto& [name, action] : plan) {
            if (action == Action::RemoveBackup) removeFile(backupOf(folder, name));
            if (action == Action::RemoveTarget) removeFile(folder / name);
            if (action == Action::RestoreBackup
                && ::rename(backupOf(folder, name).c_str(), (folder / name).c_str()) != 0)
                failOn("を元に戻せません", folder / name, errno);
        }
        if (journal) {
            syncFolder(folder);
            removeFile(folder / set.journal);
            syncFolder(folder);
        }
        return journal || !plan.empty();
    }

    // Temporary files of runs killed while writing them.
    bool removeStaleTemporaries(const fs::path& folder, const FileSet& set)
    {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) failOn("を読めません", folder / ".", errno);
        std::vector<fs::path> stale;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            for (const char* member : set.members) {
                if (!ReplacementFile::IsTemporaryName(name, member)) continue;
                struct stat st { };
                const fs::path file = folder / std::string(name);
                if (::lstat(file.c_str(), &st) == 0 && ownRegularFile(st, folder)) stale.push_back(file);
            }
        }
        ::closedir(dir);
        for (const fs::path& file : stale)
            removeFile(file);
        return !stale.empty();
    }

} // namespace

FolderLock::FolderLock(const fs::path& folder)
    : FolderLock(folder, Wait::No)
{
    if (!held())
        throw StoreError(
            "別の取り込みがフォルダー " + folder.string() + " で実行中です。終わってからやり直してください。");
}

FolderLock::FolderLock(const fs::path& folder, Wait)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        const int error = errno;
        if (error == ENOENT) throw StoreError("フォルダー " + folder.string() + " がありません。");
        throw StoreError("フォルダー " + folder.string() + " を開けません: " + SystemErrorText(error) + "。");
    }
    if (::flock(dir, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(dir);
        if (error == EWOULDBLOCK) return;
        throw StoreError("フォルダー " + folder.string() + " を確保できません: " + SystemErrorText(error) + "。");
    }
    fd = dir;
}

FolderLock::~FolderLock()
{
    if (fd >= 0) ::close(fd); // closing releases the lock
}

bool RepairFileSet(const fs::path& folder, const FileSet& set)
{
    return repairSet(folder, set);
}

bool RepairDataFolder(const fs::path& folder)
{
    bool found = false;
    for (const FileSet& set : { kDataSet, kOfficeSet }) {
        found = repairSet(folder, set) || found;
        found = removeStaleTemporaries(folder, set) || found;
    }
    return found;
}

bool JournalPending(const fs::path& folder, const FileSet& set)
{
    struct stat st { };
    return ::lstat((folder / set.journal).c_str(), &st) == 0 || errno != ENOENT;
}

void ReplaceFileSet(const fs::path& folder, const FileSet& set, std::span<ReplacementFile* const> files)
{
    if (files.size() != set.members.size()) throw std::logic_error("ReplaceFileSet: one file per member");
    // A folder under a member's name can neither be backed up nor replaced:
    // refuse before anything changes.
    Journal journal;
    for (const char* name : set.members) {
        const fs::path target = folder / name;
        struct stat st { };
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno != ENOENT) failOn("を調べられません", target, errno);
            journal[name].fresh = true;
        } else if (S_ISDIR(st.st_mode)) {
            throw StoreError("データファイル " + std::string(name)
                + " を置き換えられません（同じ名前のフォルダーがあります: " + target.string() + "）。");
        } else {
            journal[name].old = std::make_pair(std::uint64_t(st.st_dev), std::uint64_t(st.st_ino));
        }
    }

    writeJournal(folder, set, journal);
    try {
        // The journal on disk before any file moves: a move aside is never
        // durable without the journal that says how to undo it.
        syncFolder(folder);
        step(SetStep::Journal);
        for (const char* name : set.members) {
            if (journal[name].fresh) continue;
            step(SetStep::Backup, name);
            const fs::path target = folder / name;
            const fs::path backup = backupOf(folder, name);
            if (::link(target.c_str(), backup.c_str()) != 0) {
                const int error = errno;
                // A file system without hard links, or a file whose owner's
                // links are protected: the old file moves aside instead, and is
                // missing for the moment until its rename.
                if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS)
                    failOn("の控えを作れません", target, error);
                if (::rename(target.c_str(), backup.c_str()) != 0) failOn("の控えを作れません", target, errno);
            }
        }
        syncFolder(folder); // backups on disk before the first rename
        for (std::size_t i = 0; i < set.members.size(); ++i) {
            step(SetStep::Rename, set.members[i]);
            try {
                files[i]->renameIntoPlace();
            } catch (const StoreFileError& e) {
                failOn("を置き換えられません", files[i]->target(), e.code().value());
            }
        }
        // Every rename on disk before the journal goes: one flush for all.
        syncFolder(folder);
        step(SetStep::Renamed);
        if (::unlink((folder / set.journal).c_str()) != 0) failOn("を削除できません", folder / set.journal, errno);
    } catch (const std::exception& e) {
        const std::string reason = e.what();
        try {
            repairSet(folder, set);
        } catch (const std::exception& again) {
            throw StoreError(reason + " 元のデータファイルに戻せませんでした（" + again.what()
                + "）。次の取り込みかプログラムの起動で戻します。");
        }
        throw StoreError(reason + " データファイルは元のままです。");
    }
    // Past the point of no return: the new set is in place. Should the removal
    // of the journal not reach the disk, the next run finds the journal and puts
    // the old set back, which is whole too; neither is a failure to report now.
    try {
        syncFolder(folder);
    } catch (const StoreError&) {
    }
    step(SetStep::Committed);
    for (const char* name : set.members)
        ::unlink(backupOf(folder, name).c_str()); // one left behind goes at the next run
}

} // namespace storedetail

// --- The set's own file -----------------------------------------------------------

namespace storedetail {

namespace {

    constexpr std::string_view kSetInfoHead = "kivona data set 1";
    // A few hundred bytes; a larger one is not ours.
    constexpr std::int64_t kMaxSetInfoBytes = 64 * 1024;

    std::string hex(std::uint64_t value)
    {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
        return text;
    }

    // Nine digits, so that the time reads as the decimal it is.
    std::string nanoseconds(std::int64_t n)
    {
        std::string digits = std::to_string(n);
        return std::string(digits.size() < 9 ? 9 - digits.size() : 0, '0') + digits;
    }

    // "c" and the change time, seconds at 20 digits: the same width before
    // and after it is known.
    std::string changeTime(const MemberIdentity& m)
    {
        std::string seconds = std::to_string(m.ctimeSeconds < 0 ? 0 : m.ctimeSeconds);
        seconds.insert(0, seconds.size() < 20 ? 20 - seconds.size() : 0, '0');
        return "c" + seconds + "." + nanoseconds(m.ctimeNanoseconds);
    }

    MemberIdentity identityFromStat(const struct stat& st, const std::string& name)
    {
        MemberIdentity id;
        id.name = name;
        id.size = static_cast<std::uint64_t>(st.st_size);
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.mtimeSeconds = st.st_mtim.tv_sec;
        id.mtimeNanoseconds = st.st_mtim.tv_nsec;
        return id;
    }

} // namespace

std::string NewImportId()
{
    std::random_device random;
    std::uint64_t high = (std::uint64_t { random() } << 32) | random();
    std::uint64_t low = (std::uint64_t { random() } << 32) | random();
    return hex(high) + hex(low);
}

std::string FormatSetInfo(const SetInfoRecord& info)
{
    std::string text(kSetInfoHead);
    text += "\nid " + info.importId + "\n";
    if (info.listTime) text += "list-time " + std::to_string(*info.listTime) + "\n";
    if (!info.listDate.empty()) text += "list-date " + info.listDate + "\n";
    text += "prefectures " + std::to_string(info.prefectures) + "\n";
    text += "cities " + std::to_string(info.cities) + "\n";
    text += "towns " + std::to_string(info.towns) + "\n";
    for (const MemberIdentity& m : info.members)
        text += "file " + m.name + " " + std::to_string(m.size) + " " + hex(m.hash) + " " + std::to_string(m.device)
            + " " + std::to_string(m.inode) + " " + std::to_string(m.mtimeSeconds) + "."
            + nanoseconds(m.mtimeNanoseconds) + " " + changeTime(m) + "\n";
    return text;
}

void RecordChangeTimes(const fs::path& folder, SetInfoRecord info, const struct stat& setInfoFile)
{
    for (MemberIdentity& m : info.members) {
        struct stat st { };
        if (::lstat((folder / m.name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != m.device
            || st.st_ino != m.inode)
            return;
        m.ctimeSeconds = st.st_ctim.tv_sec;
        m.ctimeNanoseconds = st.st_ctim.tv_nsec;
    }
    const std::string text = FormatSetInfo(info);
    const int fd = ::open((folder / kSetInfoFile).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st { };
    // Only the very file this import put in place, and only over bytes of the same length.
    if (::fstat(fd, &st) == 0 && st.st_dev == setInfoFile.st_dev && st.st_ino == setInfoFile.st_ino
        && st.st_size == static_cast<off_t>(text.size()))
        (void)!::pwrite(fd, text.data(), text.size(), 0);
    ::close(fd);
}

SetInfoRecord ParseSetInfo(std::string_view text)
{
    auto damaged = [](const std::string& what) {
        return StoreError(std::string("データファイル ") + kSetInfoFile + " が壊れています（" + what
            + "）。一覧を取り込み直すと直ります。");
    };
    if (!text.starts_with(kSetInfoHead) || text.substr(kSetInfoHead.size(), 1) != "\n")
        throw damaged("先頭の行が違います");
    SetInfoRecord info;
    bool counts[3] = {};
    std::istringstream lines { std::string(text.substr(kSetInfoHead.size() + 1)) };
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        bool ok = true;
        if (key == "id") {
            ok = static_cast<bool>(words >> info.importId);
        } else if (key == "list-time") {
            std::int64_t t = 0;
            ok = static_cast<bool>(words >> t);
            info.listTime = t;
        } else if (key == "list-date") {
            ok = static_cast<bool>(words >> info.listDate) && info.listDate.size() == 10;
        } else if (key == "prefectures" || key == "cities" || key == "towns") {
            std::int64_t& n = key == "prefectures" ? info.prefectures : key == "cities" ? info.cities : info.towns;
            ok = static_cast<bool>(words >> n) && n >= 0;
            counts[key == "prefectures" ? 0 : key == "cities" ? 1 : 2] = true;
        } else if (key == "file") {
            MemberIdentity m;
            std::string hash;
            char dot = 0;
            ok = static_cast<bool>(words >> m.name >> m.size >> hash >> m.device >> m.inode >> m.mtimeSeconds >> dot
                     >> m.mtimeNanoseconds)
                && dot == '.' && hash.size() == 16;
            if (ok) {
                const auto [end, error] = std::from_chars(hash.data(), hash.data() + hash.size(), m.hash, 16);
                ok = error == std::errc() && end == hash.data() + hash.size();
            }
            // The change time, where recorded; a set made before it has none.
            std::string changed;
            if (ok && words >> changed && changed.size() == 31 && changed[0] == 'c' && changed[21] == '.') {
                std::int64_t seconds = 0, nanos = 0;
                const auto a = std::from_chars(changed.data() + 1, changed.data() + 21, seconds);
                const auto b = std::from_chars(changed.data() + 22, changed.data() + 31, nanos);
                if (a.ec == std::errc() && b.ec == std::errc()) {
                    m.ctimeSeconds = seconds;
                    m.ctimeNanoseconds = nanos;
                }
            }
            if (ok) info.members.push_back(std::move(m));
        }
        if (!ok) throw damaged("「" + line.substr(0, 80) + "」が読めません");
    }
    if (info.importId.empty() || !counts[0] || !counts[1] || !counts[2]) throw damaged("必要な行がありません");
    return info;
}

MemberIdentity IdentityOf(const File& file, const std::string& name)
{
    struct stat st { };
    if (::fstat(file.fd, &st) != 0)
        throw StoreError("ファイル " + name + " を調べられません: " + SystemErrorText(errno) + "。");
    MemberIdentity id = identityFromStat(st, name);
    Hash64 hash;
    std::vector<char> buffer(1 << 18);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::pread(file.fd, buffer.data(), buffer.size(), static_cast<off_t>(total));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw StoreError("ファイル " + name + " を読めません: " + SystemErrorText(errno) + "。");
        }
        if (got == 0) break;
        hash.update(buffer.data(), static_cast<std::size_t>(got));
        total += static_cast<std::uint64_t>(got);
    }
    id.size = total;
    id.hash = hash.digest();
    return id;
}

} // namespace storedetail

// --- The set as readers see it ---------------------------------------------------

using namespace storedetail;

namespace {

std::string count(std::int64_t n)
{
    return std::to_string(n) + " 件";
}

StoreError noData()
{
    return StoreError("郵便番号データがありません（prefecture.dat が空です）。郵便番号の一覧を取り込んでください。");
}

// prefecture.dat against city.dat: what the list of cities relies on.
void checkPrefecturesAndCities(const RecordFile<TPrefectureRec>& prefectures, const RecordFile<TCityRec>& cities)
{
    if (prefectures.records() == 0) throw noData();
    if (cities.records() == 0) throw cities.damaged("要約レコードがありません");

    const std::int64_t cityCount = cities.records() - 1;
    const TCityRec citySummary = cities.read(0);
    if (citySummary.TownCount != cityCount)
        throw cities.damaged("要約は市区町村 " + count(citySummary.TownCount) + "、実際は " + count(cityCount));
    // Every prefecture has at least one city, which bounds what is read here.
    if (prefectures.records() > cityCount)
        throw mixedSet(
            "prefecture.dat は都道府県 " + count(prefectures.records()) + "、city.dat は市区町村 " + count(cityCount));

    std::vector<TPrefectureRec> prefs;
    prefectures.readRun(0, prefectures.records(), prefs);
    std::int64_t next = 1;
    for (const TPrefectureRec& p : prefs) {
        if (p.FirstCity != next || p.CityCount < 1)
            throw mixedSet("prefecture.dat の市区町村の範囲が city.dat と合いません");
        next += p.CityCount;
    }
    if (next != cityCount + 1)
        throw mixedSet("prefecture.dat は市区町村 " + count(next - 1) + "、city.dat は " + count(cityCount));
}

// The four files' summary records against each other.
void checkWholeSet(const RecordFile<TPrefectureRec>& prefectures, const RecordFile<TCityRec>& cities,
    const RecordFile<TTownRec>& towns, const RecordFile<TZipIndexRec>& index)
{
    checkPrefecturesAndCities(prefectures, cities);
    if (index.records() == 0) throw index.damaged("要約レコードがありません");

    const std::int64_t cityCount = cities.records() - 1;
    const std::int64_t townCount = towns.records();
    const TCityRec citySummary = cities.read(0);
    const TZipIndexRec indexSummary = index.read(0);
    if (indexSummary.TownNo != index.records() - 1)
        throw index.damaged("要約は " + count(indexSummary.TownNo) + "、実際は " + count(index.records() - 1));

    if (citySummary.FirstTown != townCount)
        throw mixedSet("city.dat は町域 " + count(citySummary.FirstTown) + "、town.dat は " + count(townCount));
    if (index.records() - 1 != townCount)
        throw mixedSet("zipindex.dat は " + count(index.records() - 1) + "の索引、town.dat は町域 " + count(townCount));

    if (cityCount > 0) {
        const TCityRec first = cities.read(1);
        const TCityRec last = cities.read(cityCount);
        if (first.FirstTown != 0 || std::int64_t { last.FirstTown } + last.TownCount != townCount)
            throw mixedSet("city.dat の町域の範囲が town.dat と合いません");
    }
}

// The set's own file as it stands: (device, inode), or zeros when there is none.
std::pair<std::uint64_t, std::uint64_t> setInfoStamp(const fs::path& folder)
{
    struct stat st { };
    if (::lstat((folder / kSetInfoFile).c_str(), &st) != 0) return { 0, 0 };
    return { st.st_dev, st.st_ino };
}

// Throws when `file` is not the member the set's own file names.
void checkMember(const File& file, const std::string& name, const SetInfoRecord& info)
{
    const auto listed = std::find_if(
        info.members.begin(), info.members.end(), [&](const MemberIdentity& m) { return m.name == name; });
    if (listed == info.members.end())
        throw StoreError(std::string("データファイル ") + kSetInfoFile + " が壊れています（" + name
            + " の記載がありません）。一覧を取り込み直すと直ります。");
    struct stat st { };
    if (::fstat(file.fd, &st) != 0)
        throw StoreError("ファイル " + name + " を調べられません: " + SystemErrorText(errno) + "。");
    const bool sameSize = static_cast<std::uint64_t>(st.st_size) == listed->size;
    // The very file the import wrote, untouched since: no need to read it.
    // Its change time tells an edit in place whose modification time was put back.
    if (sameSize && listed->device == st.st_dev && listed->inode == st.st_ino
        && listed->mtimeSeconds == st.st_mtim.tv_sec && listed->mtimeNanoseconds == st.st_mtim.tv_nsec
        && listed->ctimeSeconds != 0 && listed->ctimeSeconds == st.st_ctim.tv_sec
        && listed->ctimeNanoseconds == st.st_ctim.tv_nsec)
        return;
    // A copy (another folder, a restored backup) is told by its bytes, once:
    // the user's cache notes the files found right.
    if (sameSize && VerifiedBefore(st, listed->hash)) return;
    if (sameSize && IdentityOf(file, name).hash == listed->hash) {
        RememberVerified(st, listed->hash);
        return;
    }
    throw mixedSet(name + " は " + kSetInfoFile + " と別の取り込みのものです");
}

// An import or a repair holds the folder now.
bool importRunning(const fs::path& folder)
{
    try {
        return !FolderLock(folder, FolderLock::Wait::No).held();
    } catch (const StoreError&) {
        return false;
    }
}

bool backupsLeft(const fs::path& folder, const FileSet& set)
{
    struct stat st { };
    return std::any_of(set.members.begin(), set.members.end(),
        [&](const char* name) { return ::lstat(backupOf(folder, name).c_str(), &st) == 0; });
}

// How long a reader waits for an import that is replacing the set.
constexpr auto kImportWait = std::chrono::seconds(10);

StoreError importInProgress(const fs::path& folder)
{
    return StoreError("フォルダー " + folder.string()
        + " で郵便番号データの取り込みが実行中です。終わってからもう一度お試しください。");
}

} // namespace

namespace storedetail {

bool CheckedSet::open(const fs::path& folder, unsigned members)
{
    prefectureFile.reset();
    cityFile.reset();
    townFile.reset();
    indexFile.reset();
    readingsFile.reset();
    namesFile.reset();
    setInfo.reset();

    const auto stamp = setInfoStamp(folder);
    if (stamp.first != 0 || stamp.second != 0) {
        const File file(folder / kSetInfoFile, File::Kind::DataFile);
        const std::int64_t size = file.size();
        if (size > kMaxSetInfoBytes) throw file.damaged("大きすぎます");
        std::string text(static_cast<std::size_t>(size), '\0');
        file.readAt(0, text.data(), text.size());
        setInfo = ParseSetInfo(text);
    }
    if (members & Prefectures) prefectureFile.emplace(folder / kPrefectureFile);
    if (members & Cities) cityFile.emplace(folder / kCityFile);
    if (members & Towns) townFile.emplace(folder / kTownFile);
    if (members & Index) indexFile.emplace(folder / kZipIndexFile);
    // The set's own file is put in place before any data file: when it is
    // still the one read above, no file opened since came from a later import.
    if (setInfoStamp(folder) != stamp) return false;

    if (setInfo) {
        if (prefectureFile && prefectureFile->records() == 0) throw noData();
        if (prefectureFile) checkMember(prefectureFile->raw(), kPrefectureFile, *setInfo);
        if (cityFile) checkMember(cityFile->raw(), kCityFile, *setInfo);
        if (townFile) checkMember(townFile->raw(), kTownFile, *setInfo);
        if (indexFile) checkMember(indexFile->raw(), kZipIndexFile, *setInfo);
        // A set made before the full readings or the whole names does not
        // list them; a file of that name beside it is not its own.
        const auto lists = [&](const char* name) {
            return std::any_of(setInfo->members.begin(), setInfo->members.end(),
                [&](const MemberIdentity& m) { return m.name == name; });
        };
        if ((members & Readings) && lists(kFullReadingsFile)) {
            readingsFile.emplace(folder / kFullReadingsFile, File::Kind::DataFile);
            checkMember(*readingsFile, kFullReadingsFile, *setInfo);
        }
        if ((members & Names) && lists(kWholeNamesFile)) {
            namesFile.emplace(folder / kWholeNamesFile, File::Kind::DataFile);
            checkMember(*namesFile, kWholeNamesFile, *setInfo);
        }
    }
    if ((members & All) == All)
        checkWholeSet(*prefectureFile, *cityFile, *townFile, *indexFile);
    else if (prefectureFile && cityFile)
        checkPrefecturesAndCities(*prefectureFile, *cityFile);
    return true;
}

CheckedSet::CheckedSet(const fs::path& folder, unsigned members, Repair repair)
{
    if (repair == Repair::No) {
        // Only a change of the set's own file under the reads is tried again.
        for (int attempt = 0; attempt < 100; ++attempt)
            if (open(folder, members)) return;
        throw importInProgress(folder);
    }
    OpenRepaired(folder, kDataSet, [&] { return open(folder, members); });
}

void OpenRepaired(const fs::path& folder, const FileSet& set, const std::function<bool()>& attempt)
{
    const auto deadline = std::chrono::steady_clock::now() + kImportWait;
    for (;;) {
        if (JournalPending(folder, set)) {
            // Repaired first: a reader never answers from a half-replaced set.
            if (const FolderLock lock(folder, FolderLock::Wait::No); lock.held()) {
                try {
                    RepairDataFolder(folder);
                } catch (const StoreError& e) {
                    throw StoreError(std::string("中断された取り込みの後始末ができません: ") + e.what());
                }
                continue;
            }
        } else {
            // Backups of a run killed past its point of no return: removed
            // now rather than at the next start. Reading does not depend on
            // it: one that cannot go is reported by the next start.
            if (backupsLeft(folder, set))
                if (const FolderLock lock(folder, FolderLock::Wait::No); lock.held()) {
                    try {
                        RepairDataFolder(folder);
                    } catch (const StoreError&) {
                    }
                }
            try {
                if (attempt()) return;
            } catch (const StoreError&) {
                // Files of two imports side by side while one is replacing the set.
                if (!importRunning(folder)) throw;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) throw importInProgress(folder);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CheckPrefecturesOf(const CheckedSet& set, const std::vector<TPrefectureRec>& prefectures)
{
    std::vector<TPrefectureRec> own;
    set.prefectures().readRun(0, set.prefectures().records(), own);
    for (const TPrefectureRec& p : prefectures) {
        if (std::none_of(
                own.begin(), own.end(), [&](const TPrefectureRec& o) { return std::memcmp(&o, &p, sizeof p) == 0; }))
            throw SetChangedError("郵便番号データが読み込みの間に取り込み直されました。もう一度お試しください。");
    }
}

} // namespace storedetail

std::string DataDir;

void SetDataDir(const fs::path& folder)
{
    DataDir = folder.empty() ? std::string(".") : folder.string(); // never the root by accident
    if (DataDir.back() != '/') DataDir += '/';
}

void CheckDataSet(const fs::path& folder)
{
    CheckedSet(folder, CheckedSet::All, CheckedSet::Repair::No);
}

DataSetInfo storedetail::DataSetInfoOf(const CheckedSet& set)
{
    DataSetInfo result;
    if (const auto& info = set.info()) {
        result.importId = info->importId;
        int y = 0;
        unsigned m = 0, d = 0;
        if (std::sscanf(info->listDate.c_str(), "%d-%u-%u", &y, &m, &d) == 3) {
            const std::chrono::year_month_day date { std::chrono::year(y), std::chrono::month(m), std::chrono::day(d) };
            if (date.ok()) result.listDate = date;
        }
        result.prefectures = info->prefectures;
        result.cities = info->cities;
        result.towns = info->towns;
    } else {
        result.prefectures = set.prefectures().records();
        result.cities = set.cities().records() - 1;
        result.towns = set.towns().records();
    }
    return result;
}

std::string ListDateText(const DataSetInfo& info)
{
    if (!info.listDate) return "日付不明";
    return std::to_string(static_cast<int>(info.listDate->year())) + "年"
        + std::to_string(static_cast<unsigned>(info.listDate->month())) + "月"
        + std::to_string(static_cast<unsigned>(info.listDate->day())) + "日";
}

bool ImportPending(const fs::path& folder)
{
    return JournalPending(folder, kDataSet);
}

bool RecoverDataSet(const fs::path& folder)
{
    struct stat st { };
    if (::stat(folder.c_str(), &st) != 0 && errno == ENOENT) return false;
    const FolderLock lock(folder, FolderLock::Wait::No);
    if (!lock.held()) return false; // an import is running: its leftovers are its own
    try {
        return RepairDataFolder(folder);
    } catch (const StoreError& e) {
        throw StoreError(std::string("中断された取り込みの後始末ができません: ") + e.what());
    }
}
