/*
 * Sorts a command's words into options and plain words, and works out the folders the programs
 * use. The ToolOptions constructor makes all the checks, so the lookups afterwards just scan what
 * was given. The folder paths start from ExecutableFolder(), whose result callers pass on, and
 * DefaultDataFolder() may fill a user's folder before returning it.
 */
#include "ToolCommon.h"

#include "ExtractLzh.h"
#include "files/DataFolderRule.h"
#include "files/SettingsNames.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

// For example, "--data d x -- --y" with --data as a Value gives the option the value "d" and
// leaves "x" and "--y" as plain words.
ToolOptions::ToolOptions(int argc, const char* const* argv, std::initializer_list<Option> options)
    : known(options)
{
    bool optionsEnded = false;
    plainWords.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || !arg.starts_with("--")) {
            plainWords.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The whole word must equal the name, so "--data=d" is an unknown option.
        const auto option = std::find_if(known.begin(), known.end(), [&](const Option& s) { return s.name == arg; });
        if (option == known.end()) throw ToolError("不明なオプションです: " + std::string(arg));
        if (option->kind == Kind::Flag) {
            given.push_back({ std::string(arg), {} });
            continue;
        }
        if (i + 1 >= argc) throw ToolError(std::string(arg) + " の後に値がありません");
        if (option->kind == Kind::Value && value(arg)) throw ToolError(std::string(arg) + " は一度だけ指定できます");
        // The next word is taken as the value whatever it looks like, even if it starts with "--";
        // the increment keeps the loop from reading it again.
        given.push_back({ std::string(arg), argv[++i] });
    }
}

// Returns the first value given. A Flag that was given yields an empty string, not nullopt.
std::optional<std::string> ToolOptions::value(std::string_view name) const
{
    for (const Given& g : given)
        if (g.name == name) return g.value;
    return std::nullopt;
}

std::vector<std::string> ToolOptions::values(std::string_view name) const
{
    std::vector<std::string> out;
    for (const Given& g : given)
        if (g.name == name) out.push_back(g.value);
    return out;
}

bool ToolOptions::flag(std::string_view name) const
{
    return std::any_of(given.begin(), given.end(), [&](const Given& g) { return g.name == name; });
}

fs::path ExecutableFolder()
{
    std::error_code ec;
    // The link names the executable file itself, so the result does not depend on the working
    // directory or on how the program was called.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw ToolError("このプログラムのフォルダが分かりません（/proc/self/exe: " + ec.message() + "）");
    return self.parent_path();
}

fs::path UpdateHelperPath(const fs::path& toolFolder)
{
    std::error_code ec;
    const fs::path beside = toolFolder / kUpdateHelperName;
    // With an error code the test does not throw: a helper that is missing or cannot be examined
    // means the installed place. That path is returned without being tested.
    if (fs::is_regular_file(beside, ec)) return beside;
    return (toolFolder / KIVONA_BIN_TO_LIBEXEC / kUpdateHelperName).lexically_normal();
}

fs::path ToolFolderOfHelper(const fs::path& helperFolder)
{
    std::error_code ec;
    // The reverse of UpdateHelperPath: finding the tool beside the helper marks a build folder.
    if (fs::is_regular_file(helperFolder / "kivona-tool", ec)) return helperFolder;
    return (helperFolder / KIVONA_LIBEXEC_TO_BIN).lexically_normal();
}

fs::path DefaultDataFolder(const fs::path& toolFolder, bool convertList)
{
    const ChosenDataFolder folder = ChooseDataFolder(toolFolder);
    // A portable folder is used as it stands, with no settings copied and no list converted.
    if (folder.portable) return folder.path;

    const FirstUse first = PrepareDataFolder(folder.path, InstalledDataOf(toolFolder));
    if (first.settingsCopied)
        std::fprintf(
            stderr, "kivona-tool: 既定の設定ファイルを作成しました: %s\n", (folder.path / kSettingsFile).c_str());
    // Without convertList the list is left unconverted, though the default settings may already
    // have been copied.
    if (convertList && !first.listToConvert.empty()) {
        std::fprintf(stderr, "kivona-tool: 同梱の郵便番号データを変換しています: %s\n", folder.path.c_str());
        ConvertInstalledList(first.listToConvert, folder.path);
    }
    return folder.path;
}
