#include "files/DataFolderRule.h"

#include "U_EOrpex.h"
#include "files/DataSet.h"
#include "files/SettingsNames.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kApplicationFolder = "kivona";

bool holds(const fs::path& folder, const std::string& name)
{
    // Looked at, not followed: a dangling link at a data file's name is there too.
    std::error_code ec;
    return fs::symlink_status(folder / name, ec).type() != fs::file_type::not_found;
}

// A data file, the set's own file, or what an import killed halfway left (its
// journal and backups) count as data: such a folder is never taken for one
// used the first time, and never gets the installed list over its own.
bool holdsData(const fs::path& folder)
{
    for (const char* name : kDataFiles) {
        if (holds(folder, name)) return true;
        if (holds(folder, std::string(".") + name + storedetail::kBackupSuffix)) return true;
    }
    return holds(folder, kSetInfoFile) || ImportPending(folder);
}

// An environment variable naming an absolute folder; relative ones are ignored,
// as the base directory rules say.
fs::path absoluteFolderFrom(const char* variable)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') return {};
    fs::path folder(value);
    return folder.is_absolute() ? folder : fs::path();
}

std::string why(const std::error_code& ec)
{
    return "（" + ec.message() + "）";
}

} // namespace

ChosenDataFolder ChooseDataFolder(const fs::path& programFolder)
{
    if (holdsData(programFolder) || holds(programFolder, kSettingsFile)) return { programFolder, true };

    const fs::path base = UserBaseFolder("XDG_DATA_HOME", ".local/share");
    if (base.empty())
        throw StoreError("データフォルダを決められません。環境変数 HOME も XDG_DATA_HOME も設定されていません。");
    return { base / kApplicationFolder, false };
}

fs::path UserBaseFolder(const char* variable, const char* underHome)
{
    if (fs::path base = absoluteFolderFrom(variable); !base.empty()) return base;
    const fs::path home = absoluteFolderFrom("HOME");
    return home.empty() ? fs::path() : home / underHome;
}

InstalledData InstalledDataOf(const fs::path& programFolder)
{
    // From the install layout: bin/ -> share/kivona/, whatever the prefix.
    const fs::path share = (programFolder / KIVONA_BIN_TO_DATA).lexically_normal();
    return { share / "ken_all.zip", share / kSettingsFile };
}

void CreateDataFolders(const fs::path& folder)
{
    std::vector<fs::path> missing;
    fs::path at = folder.lexically_normal();
    while (!at.empty() && at != at.root_path()) {
        struct stat st { };
        if (::stat(at.c_str(), &st) == 0) break;
        if (errno != ENOENT)
            throw StoreFileError(errno, "データフォルダを作成できません: " + SystemErrorText(errno) + "。");
        missing.push_back(at);
        if (at.has_relative_path() && at.filename().empty()) at = at.parent_path(); // a trailing separator
        at = at.parent_path();
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const fs::path& made = *it;
        if (::mkdir(made.c_str(), 0777) != 0) {
            if (errno == EEXIST) continue;
            throw StoreFileError(errno, "データフォルダを作成できません: " + SystemErrorText(errno) + "。");
        }
        if (::geteuid() != 0) continue;
        struct stat parent { };
        const fs::path above = made.parent_path().empty() ? fs::path(".") : made.parent_path();
        if (::stat(above.c_str(), &parent) != 0 || parent.st_uid == 0) continue;
        // The folder just made, never a link put in its place.
        const int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) throw StoreFileError(errno, "データフォルダを作成できません: " + SystemErrorText(errno) + "。");
        const int rc = ::fchown(fd, parent.st_uid, parent.st_gid);
        const int error = errno;
        ::close(fd);
        if (rc != 0) throw StoreFileError(error, "データフォルダを作成できません: " + SystemErrorText(error) + "。");
    }
}

FirstUse PrepareDataFolder(const fs::path& folder, const InstalledData& installed)
{
    std::error_code ec;
    try {
        CreateDataFolders(folder);
    } catch (const StoreFileError& e) {
        ec = e.code();
    }
    if (ec) throw StoreError("データフォルダを作成できません: " + folder.string() + why(ec));

    // An import killed halfway is finished or undone before the folder is
    // judged: with hard links refused, its old files may be aside for now.
    RecoverDataSet(folder);

    FirstUse result;
    const fs::path settings = folder / kSettingsFile;
    if (!fs::exists(settings, ec) && fs::is_regular_file(installed.settings, ec)) {
        // skip_existing: a kivona.ini made meanwhile by another start is kept.
        result.settingsCopied = fs::copy_file(installed.settings, settings, fs::copy_options::skip_existing, ec);
        if (ec) throw StoreError("設定ファイルを作成できません: " + settings.string() + why(ec));
    }
    if (!holdsData(folder) && fs::is_regular_file(installed.list, ec)) result.listToConvert = installed.list;
    return result;
}

fs::path ProgramHelpFile(const fs::path& programFolder)
{
    const fs::path page = fs::path("help") / "index.html";
    std::error_code ec;
    if (fs::is_regular_file(programFolder / page, ec)) return programFolder / page;
    return (programFolder / KIVONA_BIN_TO_DATA).lexically_normal() / page;
}
