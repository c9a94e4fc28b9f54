// The store's own handling of a set of data files (the four national ones, the
// two office ones): the lock on the data folder, the replacement of a whole set
// at once and the repair of what a killed run left behind. Internal: include
// U_EOrpex.h or OfficeList.h for the interface.
//
// Replacing a set, with its new files finished beside the old ones:
//  1. a journal names the files and whether each had an old version;
//  2. each old file gets a second name (a hard link) as its backup;
//  3. the new files are renamed over the old ones one by one;
//  4. removing the journal is the point of no return; then the backups go.
// A failure before 4 puts every backup back and removes files that had no old
// version; a run killed before 4 leaves the journal, and the next import or
// RecoverDataSet does the same. Backups without a journal belong to a run that
// got past 4 and are simply removed.
#pragma once

#include "OfficeList.h"
#include "ReplacementFile.h"
#include "StoreFiles.h"

#include <array>
#include <filesystem>
#include <span>

namespace storedetail {

inline constexpr const char* kJournalFile = ".kivona-import.journal";
inline constexpr const char* kOfficeJournalFile = ".kivona-office.journal";
inline constexpr const char* kBackupSuffix = ".kivona-backup";

// Files replaced together, and the journal of their replacement.
struct FileSet {
    const char* journal;
    std::span<const char* const> members;
};
inline constexpr FileSet kNationalSet { kJournalFile, kDataFiles };
inline constexpr FileSet kOfficeSet { kOfficeJournalFile, kOfficeFiles };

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

// With the folder locked: undoes an unfinished replacement, removes backups of
// a finished one and the temporary files of killed runs, of one set or of
// both. Touches only names this program makes. True when anything was found.
bool RepairFileSet(const fs::path& folder, const FileSet& set);
bool RepairDataFolder(const fs::path& folder);

// With the folder locked and every file finished (in the order of kDataFiles):
// replaces the four data files, all or none. Throws StoreError.
void ReplaceDataSet(const fs::path& folder, const std::array<ReplacementFile*, 4>& files);
// The same for any set: files[i] replaces set.members[i].
void ReplaceFileSet(const fs::path& folder, const FileSet& set, std::span<ReplacementFile* const> files);

} // namespace storedetail
