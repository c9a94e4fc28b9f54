// What kivona-tool and its update helper share: their error type, the parsing
// of a command's options, the folder they run from and the data folder they use.
#pragma once

#include "base/KivonaError.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A command-line mistake or a failure of the tool, reported as one line on stderr.
class ToolError : public KivonaError {
public:
    using KivonaError::KivonaError;
};

// The words after a command. Options ("--name VALUE", or a bare "--name" flag)
// may stand anywhere among them; "--" ends the options, so a later word may
// start with "--". A word starting with a single "-" is an ordinary word.
class ToolOptions {
public:
    enum class Kind {
        Value, // at most once
        Values, // as often as wanted
        Flag, // no value
    };
    struct Option {
        std::string_view name; // with its leading "--"
        Kind kind;
    };

    // Throws ToolError on an unknown option, a missing value or a repeated Value.
    ToolOptions(int argc, const char* const* argv, std::initializer_list<Option> options);

    std::optional<std::string> value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    bool flag(std::string_view name) const;
    const std::vector<std::string>& words() const { return plainWords; }

private:
    struct Given {
        std::string name;
        std::string value;
    };
    std::vector<Option> known;
    std::vector<Given> given;
    std::vector<std::string> plainWords;
};

inline constexpr const char* kUpdateHelperName = "kivona-tool-update";

// The folder of the running executable: the one way both programs find it.
std::filesystem::path ExecutableFolder();
// Where kivona-tool finds its update helper: beside itself in a build folder,
// else under libexec as installed.
std::filesystem::path UpdateHelperPath(const std::filesystem::path& toolFolder);
// The folder kivona-tool runs from, seen from its update helper's folder.
std::filesystem::path ToolFolderOfHelper(const std::filesystem::path& helperFolder);

// The data folder of a command given no --data: the rule shared with the
// window (ChooseDataFolder). A user's folder used for the first time gets the
// default kivona.ini and, when `convertList`, the installed national list
// converted into it; both are said on stderr only, so that stdout stays
// exactly the answer. Throws KivonaError.
std::filesystem::path DefaultDataFolder(const std::filesystem::path& toolFolder, bool convertList);
