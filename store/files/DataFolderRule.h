// Where the data files and kivona.ini live, one rule for the window, kivona-tool
// and its update helper, so that they always share one data folder.
#pragma once

#include <filesystem>

// The data folder of a program whose executables sit in `programFolder`.
struct ChosenDataFolder {
    std::filesystem::path path;
    // The program's own folder (a build folder, or a copy carried with its data).
    bool portable = false;
};

// `programFolder` itself when it holds a data file or kivona.ini, so a build
// folder or a folder carried around with its data keeps working as it is;
// otherwise the user's own folder, $XDG_DATA_HOME/kivona (by default
// ~/.local/share/kivona), as for an installed program whose folder is not
// the user's to write. Throws StoreError when neither variable names an
// absolute folder.
ChosenDataFolder ChooseDataFolder(const std::filesystem::path& programFolder);

// A base folder of the user's as the XDG rules name it: the absolute folder in
// `variable` (XDG_DATA_HOME), else `underHome` in $HOME (".local/share");
// empty when neither variable names an absolute folder.
std::filesystem::path UserBaseFolder(const char* variable, const char* underHome);

// The files installed with the program for a data folder's first use: the
// national list as distributed and the default kivona.ini.
struct InstalledData {
    std::filesystem::path list;
    std::filesystem::path settings;
};
InstalledData InstalledDataOf(const std::filesystem::path& programFolder);

// Makes a user's data folder ready for its first use: creates it, repairs an
// import killed halfway in it (RecoverDataSet), and copies
// the default kivona.ini when the folder has none (a kivona.ini there is the
// user's and stays). Returns the installed list when the folder holds none of
// the four data files, the set's own file, nor an import's journal or backups,
// and the list is installed, for the caller to convert
// into it (with its own way of telling the user); an empty path otherwise.
// Throws StoreError when the folder cannot be made, the repair meets a file
// that is not ours, or the copy fails.
// Creates `folder` and the folders above it that are missing. Run as root in
// another user's folder (sudo keeps the user's HOME), each new folder gets
// its parent's owner, so that nothing there is left root's. Throws
// StoreFileError.
void CreateDataFolders(const std::filesystem::path& folder);

struct FirstUse {
    bool settingsCopied = false;
    std::filesystem::path listToConvert;
};
FirstUse PrepareDataFolder(const std::filesystem::path& folder, const InstalledData& installed);

// The program's own help page: beside the programs in a build or portable
// folder, else where the install puts it (which the caller finds missing when
// neither is there).
std::filesystem::path ProgramHelpFile(const std::filesystem::path& programFolder);
