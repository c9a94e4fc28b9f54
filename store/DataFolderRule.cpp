/*
 * Picks the folder for the data files and gets it ready for use. ChooseDataFolder looks beside the
 * program first and falls back to a per-user folder taken from the environment; it only works out
 * a path and changes nothing on disk. PrepareDataFolder creates the folder it is given, copies the
 * installed settings and names the installed list to convert if no data file exists yet.
 */
#include "DataFolderRule.h"

#include "SettingsNames.h"
#include "U_EOrpex.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kApplicationFolder = "kivona";

bool holds(const fs::path& folder, const char* name)
{
    // With an error_code, a failed lookup counts as "not there" instead of throwing.
    std::error_code ec;
    return fs::exists(folder / name, ec);
}

// One data file is enough, so an incomplete set still counts as data.
bool holdsData(const fs::path& folder)
{
    for (const char* name : kDataFiles)
        if (holds(folder, name)) return true;
    return false;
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

    // An unset, empty or relative XDG_DATA_HOME falls through to HOME: HOME=/home/user gives
    // /home/user/.local/share/kivona.
    fs::path base = absoluteFolderFrom("XDG_DATA_HOME");
    if (base.empty()) {
        const fs::path home = absoluteFolderFrom("HOME");
        if (home.empty())
            throw StoreError("データフォルダを決められません。環境変数 HOME も XDG_DATA_HOME も設定されていません。");
        base = home / ".local" / "share";
    }
    return { base / kApplicationFolder, false };
}

InstalledData InstalledDataOf(const fs::path& programFolder)
{
    // From the install layout: bin/ -> share/kivona/, whatever the prefix.
    const fs::path share = (programFolder / KIVONA_BIN_TO_DATA).lexically_normal();
    return { share / "ken_all.zip", share / kSettingsFile };
}

FirstUse PrepareDataFolder(const fs::path& folder, const InstalledData& installed)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw StoreError("データフォルダを作成できません: " + folder.string() + why(ec));

    FirstUse result;
    const fs::path settings = folder / kSettingsFile;
    if (!fs::exists(settings, ec) && fs::is_regular_file(installed.settings, ec)) {
        // skip_existing: a kivona.ini made meanwhile by another start is kept.
        result.settingsCopied = fs::copy_file(installed.settings, settings, fs::copy_options::skip_existing, ec);
        if (ec) throw StoreError("設定ファイルを作成できません: " + settings.string() + why(ec));
    }
    // A folder holding even one data file is never offered the list.
    if (!holdsData(folder) && fs::is_regular_file(installed.list, ec)) result.listToConvert = installed.list;
    return result;
}

fs::path ProgramHelpFile(const fs::path& programFolder)
{
    const fs::path page = fs::path("help") / "index.html";
    std::error_code ec;
    if (fs::is_regular_file(programFolder / page, ec)) return programFolder / page;
    // The fallback is returned without a check that the page exists.
    return (programFolder / KIVONA_BIN_TO_DATA).lexically_normal() / page;
}
