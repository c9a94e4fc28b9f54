// The store's own handling of the data files as one set: the lock on the data
// folder, the replacement of all members at once, the repair of what a killed
// run left behind, the set's own file (dataset.info) and the checked view that
// readers take their records from. Internal: include U_EOrpex.h for the
// interface.
//
// Replacing a set of files, with the new files finished beside the old ones:
//  1. a journal names the members and whether each had an old version (and
//     which file that was), and is flushed to disk with its folder;
//  2. each old file gets a second name (a hard link) as its backup, or where
//     hard links are refused is moved aside under that name;
//  3. the new files are renamed over the old ones one by one, in the set's
//     order (for the data set its own file first, so that from the first
//     rename on the set file names files that are not all there yet);
//  4. removing the journal is the point of no return; then the backups go.
// A failure before 4 puts every backup back and removes files that had no old
// version; a run killed before 4 leaves the journal, and the next import or
// reader does the same. Backups without a journal belong to a run that got past
// 4 and are removed once their file is in place. Only regular files of the
// running user (or the very files the journal recorded) are touched; anything
// else at the set's names stops the repair with a message naming it.
#pragma once

#include "files/DataFolderNames.h"
#include "files/DataSetState.h"
#include "files/FullReadings.h"
#include "files/ReplacementFile.h"
#include "files/StoreFiles.h"
#include "files/WholeNames.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

namespace storedetail {

// Where a replacement of the set stands; tests fail or kill a run at each step.
enum class SetStep { Journal, Backup, Rename, Renamed, Committed };
using SetStepHook = void (*)(SetStep step, const char* fileName);
extern SetStepHook setStepHook;

// An exclusive lock on the data folder for one import or repair, so that two
// runs (the window and kivona-tool, say) never handle each other's files.
class FolderLock {
public:
    enum class Wait { No };
    // Throws StoreError when the folder cannot be opened or another run holds it.
    explicit FolderLock(const fs::path& folder);
    // Does not throw when another run holds it: held() is then false.
    FolderLock(const fs::path& folder, Wait);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};

// With the folder locked: undoes an unfinished replacement of `set`, removes
// backups of a finished one. True when anything was found. Throws StoreError,
// having changed nothing, when something at the set's names is not ours.
bool RepairFileSet(const fs::path& folder, const FileSet& set);

// With the folder locked: the repair of the data set and of the office set,
// then the temporary files of killed runs. True when anything was found.
bool RepairDataFolder(const fs::path& folder);

// True when `folder` holds a journal of `set`: a replacement is unfinished or running.
bool JournalPending(const fs::path& folder, const FileSet& set);

// With the folder locked and every file finished (in the order of
// set.members): replaces the members, all or none. Throws StoreError.
void ReplaceFileSet(const fs::path& folder, const FileSet& set, std::span<ReplacementFile* const> files);

// --- The set's own file ------------------------------------------------------------

// What tells one data file from another: its size and XXH64 hash, and where it
// was written (device, inode, modification time), which lets a reader skip the
// hash while the file is the very one the import wrote.
struct MemberIdentity {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    // The change time once the file is in place (a rename changes it), filled
    // in after the replacement; 0 when not known, and the file is then hashed.
    // An edit in place changes it whatever the modification time is set back to.
    std::int64_t ctimeSeconds = 0;
    std::int64_t ctimeNanoseconds = 0;
};

struct SetInfoRecord {
    std::string importId; // 32 hex digits
    std::optional<std::int64_t> listTime; // seconds since 1970
    std::string listDate; // "2026-11-28" (the date of listTime where the list was made, local time), or empty
    std::int64_t prefectures = 0;
    std::int64_t cities = 0;
    std::int64_t towns = 0;
    std::vector<MemberIdentity> members;
};

// The file's text: "kivona data set 1", then one "key value..." line each;
// lines a reader does not know are passed over. The members' change times are
// written at a fixed width, so that they can be filled in place afterwards.
std::string FormatSetInfo(const SetInfoRecord& info);
// After ReplaceFileSet: records each member's change time in the set's own
// file in `folder`, written in place over the same bytes. Quietly does
// nothing when a member or the file is no longer the one `info` names.
void RecordChangeTimes(const fs::path& folder, SetInfoRecord info, const struct stat& setInfoFile);
// Throws StoreError naming dataset.info as damaged when a line it needs is missing or wrong.
SetInfoRecord ParseSetInfo(std::string_view text);
std::string NewImportId();

// --- The checked view ----------------------------------------------------------------

// How every reader of a set opens it: calls `attempt` until it returns true.
// A replacement of `set` that a killed run left unfinished is repaired first,
// the backups of one killed past its point of no return removed;
// while an import holds the folder (a few seconds at most), an unfinished one
// is waited for, and a StoreError of `attempt` (files of two imports side by
// side, a member moved aside where hard links are refused) is tried again.
// Throws StoreError: a repair that cannot be done, an import still running,
// or the error of `attempt` when no import runs.
void OpenRepaired(const fs::path& folder, const FileSet& set, const std::function<bool()>& attempt);

// The members of one import, opened together and checked against each other
// before a record is handed out; every record of one search or lookup comes
// from here. The files stay open, so a replacement after the check does not
// change what is read.
class CheckedSet {
public:
    // Readings, Names: the full readings, the whole names too, where the
    // set's own file lists them.
    enum Member : unsigned { Prefectures = 1, Cities = 2, Towns = 4, Index = 8, All = 15, Readings = 16, Names = 32 };

    // Opens `members` of the set in `folder`: first repairs a replacement that
    // a killed run left unfinished, and waits (a few seconds at most) for one
    // that is running; then checks every opened file against dataset.info
    // (when the set has one) and the summary records against each other.
    // Throws StoreError: a mixed or damaged set, a repair that cannot be done,
    // an import still running.
    // With Repair::No, only the check: a pending journal is not repaired, and
    // an import running is not waited for.
    enum class Repair { Yes, No };
    CheckedSet(const fs::path& folder, unsigned members, Repair repair = Repair::Yes);

    bool hasPrefectures() const { return prefectureFile.has_value(); }
    bool hasCities() const { return cityFile.has_value(); }
    bool hasTowns() const { return townFile.has_value(); }
    bool hasIndex() const { return indexFile.has_value(); }
    const RecordFile<TPrefectureRec>& prefectures() const { return *prefectureFile; }
    const RecordFile<TCityRec>& cities() const { return *cityFile; }
    const RecordFile<TTownRec>& towns() const { return *townFile; }
    const RecordFile<TZipIndexRec>& index() const { return *indexFile; }
    // The full readings of the set; null for a set made before them.
    const File* readings() const { return readingsFile ? &*readingsFile : nullptr; }
    // The whole names of the set; null for a set made before them.
    const File* names() const { return namesFile ? &*namesFile : nullptr; }
    // The set's own file; nullopt for a set made before it existed.
    const std::optional<SetInfoRecord>& info() const { return setInfo; }

private:
    // One attempt; false when the set changed under it and another is due.
    bool open(const fs::path& folder, unsigned members);

    std::optional<RecordFile<TPrefectureRec>> prefectureFile;
    std::optional<RecordFile<TCityRec>> cityFile;
    std::optional<RecordFile<TTownRec>> townFile;
    std::optional<RecordFile<TZipIndexRec>> indexFile;
    std::optional<File> readingsFile;
    std::optional<File> namesFile;
    std::optional<SetInfoRecord> setInfo;
};

// Throws SetChangedError unless every one of `prefectures` (read by the caller
// before) is a record of the set's prefecture.dat: a scan then reads the
// cities and towns of that very set.
void CheckPrefecturesOf(const CheckedSet& set, const std::vector<TPrefectureRec>& prefectures);

// The date and counts of a checked view (ReadDataSetInfo).
DataSetInfo DataSetInfoOf(const CheckedSet& set);

// The identity of an open file, hashing its bytes.
MemberIdentity IdentityOf(const File& file, const std::string& name);

} // namespace storedetail
