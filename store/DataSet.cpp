/*
 * Replaces a group of data files as one unit and checks that the files on disk belong together
 * before records are read from them. ReplaceFileSet writes a journal, backs up the old files,
 * renames the new ones into place and deletes the journal; that deletion makes the new set count.
 * While a readable journal exists, a repair puts the old set back; without one it only clears
 * leftovers. RecoverDataSet repairs under a FolderLock, whereas ReplaceFileSet takes no lock
 * itself. The readers compare record counts and ranges across the files and throw on a mismatch.
 */
#include "DataSet.h"

#include <cerrno>
#include <set>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace storedetail {

// Called at each step of ReplaceFileSet when set. An exception derived from std::exception thrown
// from it before the Committed step triggers the same rollback as a real failure.
SetStepHook setStepHook = nullptr;

namespace {

    // First line of every journal; readJournal ignores a file that does not begin with it.
    constexpr std::string_view kJournalHead = "kivona import journal 1";

    void step(SetStep s, const char* name = "")
    {
        if (setStepHook) setStepHook(s, name);
    }

    [[noreturn]] void failOn(const std::string& doing, const fs::path& file, int error)
    {
        throw StoreError(displayName(file) + " " + doing + ": " + SystemErrorText(error) + "。");
    }

    // The backup sits in the same folder as its file, so linking and renaming between the two stay
    // within one directory.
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

    // Turns a system_error into the StoreError that the last sync in ReplaceFileSet catches.
    void syncFolder(const fs::path& folder)
    {
        try {
            SyncFolder(folder);
        } catch (const std::system_error& e) {
            failOn("のフォルダーをディスクに書き出せません", folder / ".", e.code().value());
        }
    }

    // A file already gone counts as removed, so a repair that was itself interrupted can simply
    // run again.
    void removeFile(const fs::path& file)
    {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) failOn("を削除できません", file, errno);
    }

    // The names the journal lists as having had no old version; nullopt when there
    // is no journal of this program.
    std::optional<std::set<std::string>> readJournal(const fs::path& folder, const FileSet& set)
    {
        const fs::path file = folder / set.journal;
        struct stat st { };
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096) return std::nullopt;
        // O_NONBLOCK keeps the open from hanging should a FIFO have taken the name since the
        // lstat.
        const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) failOn("を読めません", file, errno);
        std::string text(static_cast<std::size_t>(st.st_size), '\0');
        const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
        ::close(fd);
        if (got < 0) failOn("を読めません", file, errno);
        text.resize(static_cast<std::size_t>(got));
        if (text.compare(0, kJournalHead.size(), kJournalHead) != 0) return std::nullopt;
        std::set<std::string> fresh;
        // The newline before the name and the one after "new" make this match whole lines only, as
        // in "\ncity.dat new\n". The first member matches too, because the head line ends in a
        // newline.
        for (const char* name : set.members)
            if (text.find("\n" + std::string(name) + " new\n") != std::string::npos) fresh.insert(name);
        return fresh;
    }

    void writeJournal(const fs::path& folder, const FileSet& set, const std::set<std::string>& fresh)
    {
        std::string text(kJournalHead);
        text += '\n';
        for (const char* name : set.members)
            text += std::string(name) + (fresh.count(name) ? " new\n" : " old\n");
        const fs::path file = folder / set.journal;
        // O_EXCL refuses to overwrite an existing journal: it may be the only record of how to
        // undo an earlier run, so that run has to be repaired first.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) failOn("を作れません", file, errno);
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const int error = errno;
        // The content must be on disk before any data file is touched, since a repair after a
        // crash depends on it.
        const bool synced = written && ::fsync(fd) == 0;
        const int syncError = errno;
        ::close(fd);
        if (!written || !synced) {
            ::unlink(file.c_str());
            failOn("を書き込めません", file, written ? syncError : (error ? error : ENOSPC));
        }
    }

    // Puts the old set back, or finishes the removal of backups; see DataSet.h.
    bool repairSet(const fs::path& folder, const FileSet& set)
    {
        // A value here means the run never finished, so the old set goes back. With nullopt the
        // targets stay as they are and only backups and a cut-short journal are removed.
        const auto fresh = readJournal(folder, set);
        bool found = false;
        for (const char* name : set.members) {
            const fs::path target = folder / name;
            const fs::path backup = backupOf(folder, name);
            struct stat b {
            }, t {};
            if (::lstat(backup.c_str(), &b) == 0) {
                found = true;
                // Backup and target are still two names of one file when the run stopped between
                // the link and the rename. Renaming one hard link onto another of the same file
                // does nothing and would leave the backup behind, so that case removes the backup
                // instead.
                const bool targetIsBackup = ::lstat(target.c_str(), &t) == 0 && sameFile(b, t);
                if (fresh && !targetIsBackup) {
                    if (::rename(backup.c_str(), target.c_str()) != 0) failOn("を元に戻せません", target, errno);
                } else {
                    removeFile(backup);
                }
            } else if (errno != ENOENT) {
                failOn("を調べられません", backup, errno);
            } else if (fresh && fresh->count(name) && ::lstat(target.c_str(), &t) == 0 && S_ISREG(t.st_mode)) {
                // Made by the unfinished run: there was no old version to go back to.
                found = true;
                removeFile(target);
            }
        }
        struct stat j { };
        if (fresh) {
            found = true;
            // The restored names must reach the disk before the journal goes. If the journal
            // vanished first, a crash could leave new files beside old backups, and the next
            // repair would delete those backups as leftovers.
            syncFolder(folder);
            removeFile(folder / set.journal);
            syncFolder(folder);
        } else if (::lstat((folder / set.journal).c_str(), &j) == 0 && S_ISREG(j.st_mode)) {
            // Our journal's name, cut short by a crash before any backup was made.
            found = true;
            removeFile(folder / set.journal);
        }
        return found;
    }

    // Temporary data files of runs killed while writing them.
    bool removeStaleTemporaries(const fs::path& folder, const FileSet& set)
    {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) failOn("を読めません", folder / ".", errno);
        // Names are collected first and deleted after closedir, so the directory does not change
        // while it is being read.
        std::vector<fs::path> stale;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            for (const char* data : set.members) {
                if (!ReplacementFile::IsTemporaryName(name, data)) continue;
                struct stat st { };
                const fs::path file = folder / std::string(name);
                // Only regular files owned by the current effective user are removed; links and
                // other users' files stay.
                if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
                    stale.push_back(file);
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

// Does not throw when another holder has the lock: it returns without setting fd, and the caller
// must ask held().
FolderLock::FolderLock(const fs::path& folder, Wait)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        const int error = errno;
        if (error == ENOENT) throw StoreError("フォルダー " + folder.string() + " がありません。");
        throw StoreError("フォルダー " + folder.string() + " を開けません: " + SystemErrorText(error) + "。");
    }
    // The lock is on the folder itself, so no lock file is left behind. It belongs to this open
    // descriptor, so a second FolderLock on the same folder is refused even within one process.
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
    // Both repairs run before their results are combined; a direct || would skip the temporaries
    // whenever the first found something.
    const bool journal = repairSet(folder, set);
    const bool temporaries = removeStaleTemporaries(folder, set);
    return journal || temporaries;
}

bool RepairDataFolder(const fs::path& folder)
{
    bool found = false;
    // The call stands left of || so that the second set is repaired even when the first reported
    // leftovers.
    for (const FileSet& set : { kNationalSet, kOfficeSet })
        found = RepairFileSet(folder, set) || found;
    return found;
}

void ReplaceDataSet(const fs::path& folder, const std::array<ReplacementFile*, 4>& files)
{
    ReplaceFileSet(folder, kNationalSet, files);
}

// files must follow the order of set.members and have an entry for each, as the two are walked by
// one index.
void ReplaceFileSet(const fs::path& folder, const FileSet& set, std::span<ReplacementFile* const> files)
{
    // A folder under a data file's name can neither be backed up nor replaced:
    // refuse before anything changes.
    std::set<std::string> fresh;
    for (const char* name : set.members) {
        const fs::path target = folder / name;
        struct stat st { };
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno != ENOENT) failOn("を調べられません", target, errno);
            fresh.insert(name);
        } else if (S_ISDIR(st.st_mode)) {
            throw StoreError("データファイル " + std::string(name)
                + " を置き換えられません（同じ名前のフォルダーがあります: " + target.string() + "）。");
        }
    }

    // Outside the try block: until the journal exists no data file has changed, so there is
    // nothing to roll back.
    writeJournal(folder, set, fresh);
    try {
        step(SetStep::Journal);
        for (const char* name : set.members) {
            if (fresh.count(name)) continue;
            step(SetStep::Backup, name);
            const fs::path target = folder / name;
            const fs::path backup = backupOf(folder, name);
            // A hard link keeps the old file under its own name until commit replaces it, so a
            // reader opening it meanwhile still finds a file.
            if (::link(target.c_str(), backup.c_str()) != 0) {
                const int error = errno;
                // A file system without hard links: the old file moves aside
                // instead, and is missing for the moment until its rename.
                if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS)
                    failOn("の控えを作れません", target, error);
                if (::rename(target.c_str(), backup.c_str()) != 0) failOn("の控えを作れません", target, errno);
            }
        }
        syncFolder(folder); // journal and backups on disk before the first rename
        for (std::size_t i = 0; i < set.members.size(); ++i) {
            step(SetStep::Rename, set.members[i]);
            try {
                files[i]->commit();
            } catch (const std::system_error& e) {
                failOn("を置き換えられません", files[i]->target(), e.code().value());
            }
        }
        step(SetStep::Renamed);
        // The switch to the new set: once the journal is gone, a repair treats the backups as
        // leftovers rather than as files to restore. If this fails, the journal still stands and
        // the rollback below applies.
        if (::unlink((folder / set.journal).c_str()) != 0) failOn("を削除できません", folder / set.journal, errno);
    } catch (const std::exception& e) {
        const std::string reason = e.what();
        try {
            // Works from the journal on disk, exactly as after a crash, so it copes with a stop at
            // any step, including members not yet backed up or renamed.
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
    // Outside the try block, so an exception from the hook here leaves the new set in place and
    // the backups for the next repair.
    step(SetStep::Committed);
    for (const char* name : set.members)
        ::unlink(backupOf(folder, name).c_str()); // one left behind goes at the next run
}

} // namespace storedetail

// --- The set as readers see it ---------------------------------------------------

using namespace storedetail;

namespace {

std::string count(std::int64_t n)
{
    return std::to_string(n) + " 件";
}

// prefecture.dat against city.dat: what the list of cities relies on.
void checkPrefecturesAndCities(const RecordFile<TPrefectureRec>& prefectures, const RecordFile<TCityRec>& cities)
{
    if (prefectures.records() == 0)
        throw StoreError("郵便番号データがありません（prefecture.dat が空です）。郵便番号の一覧を取り込んでください。");
    if (cities.records() == 0) throw cities.damaged("要約レコードがありません");

    // Record 0 of city.dat is a summary, not a city: its TownCount holds the number of cities and
    // its FirstTown the number of towns. Cities are therefore numbered from 1.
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
    // The ranges must follow one another without gap or overlap. If the first prefecture has
    // FirstCity 1 and CityCount 3, the second must start at 4; with 10 cities in all, next ends at
    // 11.
    std::int64_t next = 1;
    for (const TPrefectureRec& p : prefs) {
        if (p.FirstCity != next || p.CityCount < 1)
            throw mixedSet("prefecture.dat の市区町村の範囲が city.dat と合いません");
        next += p.CityCount;
    }
    if (next != cityCount + 1)
        throw mixedSet("prefecture.dat は市区町村 " + count(next - 1) + "、city.dat は " + count(cityCount));
}

} // namespace

// Compares totals and the ends of the ranges instead of reading every town. A mismatch within one
// file is reported as damage, one between files as a mixed set.
void CheckDataSet(const fs::path& folder)
{
    const RecordFile<TPrefectureRec> prefectures(folder / kPrefectureFile);
    const RecordFile<TCityRec> cities(folder / kCityFile);
    const RecordFile<TTownRec> towns(folder / kTownFile);
    const RecordFile<TZipIndexRec> index(folder / kZipIndexFile);

    checkPrefecturesAndCities(prefectures, cities);
    if (index.records() == 0) throw index.damaged("要約レコードがありません");

    const std::int64_t cityCount = cities.records() - 1;
    const std::int64_t townCount = towns.records();
    const TCityRec citySummary = cities.read(0);
    const TZipIndexRec indexSummary = index.read(0);
    // Record 0 of zipindex.dat is a summary too, with the number of index entries in TownNo.
    if (indexSummary.TownNo != index.records() - 1)
        throw index.damaged("要約は " + count(indexSummary.TownNo) + "、実際は " + count(index.records() - 1));

    if (citySummary.FirstTown != townCount)
        throw mixedSet("city.dat は町域 " + count(citySummary.FirstTown) + "、town.dat は " + count(townCount));
    if (index.records() - 1 != townCount)
        throw mixedSet("zipindex.dat は " + count(index.records() - 1) + "の索引、town.dat は町域 " + count(townCount));

    if (cityCount > 0) {
        const TCityRec first = cities.read(1);
        const TCityRec last = cities.read(cityCount);
        // Towns are numbered from 0, unlike cities. With 100 towns, a last city starting at town
        // 90 must have exactly 10. The sum is made in 64 bits so that large values from a damaged
        // file cannot wrap round to a match.
        if (first.FirstTown != 0 || std::int64_t { last.FirstTown } + last.TownCount != townCount)
            throw mixedSet("city.dat の町域の範囲が town.dat と合いません");
    }
}

std::vector<TPrefectureRec> ReadPrefecturesIn(const fs::path& folder)
{
    CheckDataSet(folder);
    return ReadPrefectures(folder / kPrefectureFile);
}

std::vector<TCityRec> ReadCitiesIn(const fs::path& folder, const TPrefectureRec& prefecture)
{
    // The cities rely on prefecture.dat and city.dat alone; the towns are
    // checked against them when a city is chosen.
    checkPrefecturesAndCities(
        RecordFile<TPrefectureRec>(folder / kPrefectureFile), RecordFile<TCityRec>(folder / kCityFile));
    // FirstCity 0 would hand out the summary record as if it were a city.
    if (prefecture.FirstCity < 1) throw mixedSet("都道府県の市区町村の範囲が city.dat の要約レコードを含みます");
    return ReadCities(folder / kCityFile, prefecture.FirstCity, prefecture.CityCount);
}

std::vector<TTownRec> ReadTownsIn(const fs::path& folder, const TCityRec& city)
{
    // Checked again on each call, because the files may have been replaced since the city was
    // read.
    CheckDataSet(folder);
    return ReadTowns(folder / kTownFile, city.FirstTown, city.TownCount);
}

bool RecoverDataSet(const fs::path& folder)
{
    struct stat st { };
    // A folder that does not exist has nothing to recover. Other stat errors fall through to
    // FolderLock, which reports them if the folder cannot be opened.
    if (::stat(folder.c_str(), &st) != 0 && errno == ENOENT) return false;
    const FolderLock lock(folder, FolderLock::Wait::No);
    if (!lock.held()) return false; // an import is running: its leftovers are its own
    try {
        return RepairDataFolder(folder);
    } catch (const StoreError& e) {
        throw StoreError(std::string("中断された取り込みの後始末ができません: ") + e.what());
    }
}
