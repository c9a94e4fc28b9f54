// Takes the national list, or the office list, out of the archive the postal
// authority distributes (LHA or ZIP, recognised by content, not by name).
#pragma once

#include "base/KivonaError.h"

#include <cstdint>
#include <filesystem>
#include <string>

class ExtractError : public KivonaError {
public:
    using KivonaError::KivonaError;
};

inline constexpr const char* kListFileName = "KEN_ALL.CSV";
inline constexpr const char* kOfficeListFileName = "JIGYOSYO.CSV";

// The real list is about 12 MB; anything far beyond it is not a list but an
// archive bomb or an endless download, stopped before it fills the disk.
inline constexpr std::uint64_t kMaxListBytes = 256ull * 1024 * 1024;

// Writes the archive's KEN_ALL.CSV member (found whatever its letter case) to
// folder/KEN_ALL.CSV, with the member's modification time (the list's date),
// and returns that path. With several members of that name,
// the one at the archive's top level is taken; with none or more than one
// there, several candidates are refused. A member larger than `maxBytes` is
// refused as soon as that is known. Names inside the archive never become
// paths. Any failure throws ExtractError (UTF-8 message) and leaves no partly
// written file; a KEN_ALL.CSV already in the folder is then untouched.
std::filesystem::path ExtractLzh(
    const std::filesystem::path& archive, const std::filesystem::path& folder, std::uint64_t maxBytes = kMaxListBytes);

// The same for the office list: the member whose first line has the office
// list's 13 fields, whatever its name, written to folder/JIGYOSYO.CSV; the
// same rules for several candidates, sizes and failures.
std::filesystem::path ExtractOfficeList(
    const std::filesystem::path& archive, const std::filesystem::path& folder, std::uint64_t maxBytes = kMaxListBytes);

// True when the archive has a member named KEN_ALL.CSV (any letter case).
// Throws ExtractError for an archive that cannot be read.
bool HoldsNationalList(const std::filesystem::path& archive);

// True when the file's content is an LHA or ZIP archive.
bool IsListArchive(const std::filesystem::path& file);

// Converts `file` into the data files in outFolder: a KEN_ALL.CSV as it is, an
// archive holding one (recognised by content) unpacked into a scratch folder
// first. An office list (13 fields a line, whatever the file's name), or an
// archive holding one and no KEN_ALL.CSV, goes into the office files instead
// (ImportJigyosyo). An archive holding both imports both, each set all or
// nothing, and says so in `note` (UTF-8, when given); should the office list
// fail after the national one, the result is false and the reason says that
// the national set is new. Anything but a regular file (a folder, a FIFO, a
// device) is refused without being opened. False with a reason (UTF-8) on any
// failure; the data files are then as they were. An archive of more than a
// few hundred members is refused before any member is read.
bool ImportListFile(const std::filesystem::path& file, const std::filesystem::path& outFolder,
    std::string* reason = nullptr, std::string* note = nullptr);

// The first use of a user's data folder (see PrepareDataFolder): converts the
// installed national list `installedList` into `folder`; nothing when the path
// is empty. The window and kivona-tool both start this way. Throws KivonaError
// saying that the bundled list could not be converted, and why.
void ConvertInstalledList(const std::filesystem::path& installedList, const std::filesystem::path& folder);

// A folder of its own for an unpacked list, removed with its content when the
// object goes, and locked while it lives. Made in the system's temporary
// folder, or hidden inside `parent` when one is given (so its content can be
// renamed beside it). Throws ExtractError when it cannot be made.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::filesystem::path& parent = {});
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return folder; }

    // Removes scratch folders that a killed run left in `parent`: only this
    // user's, and only those whose lock no living run holds, whatever their age.
    static void removeStale(const std::filesystem::path& parent);

private:
    std::filesystem::path folder;
    int lockFd = -1;
};
