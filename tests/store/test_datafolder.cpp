// The rule that picks the data folder, shared by the window and kivona-tool,
// and the first use of a user's folder.
#include "StoreTestSupport.h"
#include "files/DataFolderRule.h"

#include <cstdlib>
#include <optional>

using namespace kivonatest;
using namespace storetest;

namespace {

struct ChoiceCase {
    const char* name;
    const char* fileBesideProgram; // nullptr: the program's folder is bare
    // No value leaves the variable unset, while an empty string sets it to nothing. Both must lead
    // to the folder under HOME.
    std::optional<std::string> xdgDataHome; // "@" stands for the scratch folder
    std::optional<std::string> home;
    const char* expected; // "program", or a path under the scratch folder
};

// GoogleTest finds this by the argument's type and names the case in its messages, instead of
// printing the bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChooseDataFolderTest : public ::testing::TestWithParam<ChoiceCase> { };

TEST_P(ChooseDataFolderTest, PicksTheFolder)
{
    const ChoiceCase& c = GetParam();
    TempDir dir;
    const fs::path program = dir / "bin";
    fs::create_directories(program);
    if (c.fileBesideProgram) writeFile(program / c.fileBesideProgram, "x");
    // The table is written before the scratch folder exists, so paths are completed here: @/xdg
    // becomes the folder's path and /xdg. A value without the sign, such as rel/xdg, passes
    // unchanged and stays relative.
    auto expand = [&](std::optional<std::string> v) -> std::optional<std::string> {
        if (v && v->starts_with("@")) return dir.path().string() + v->substr(1);
        return v;
    };
    // Both variables are set before the choice is made and through named objects, which last to
    // the end of the test; an unnamed one would be gone at the end of its own line.
    const ScopedEnv xdg("XDG_DATA_HOME", expand(c.xdgDataHome));
    const ScopedEnv home("HOME", expand(c.home));

    const ChosenDataFolder chosen = ChooseDataFolder(program);
    if (std::string_view(c.expected) == "program") {
        EXPECT_TRUE(chosen.portable);
        EXPECT_EQ(chosen.path, program);
    } else {
        EXPECT_FALSE(chosen.portable);
        EXPECT_EQ(chosen.path, dir / c.expected);
    }
}

// The function at the end makes each case's name part of its test's name, so the names must differ
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ChooseDataFolderTest,
    ::testing::Values(
        // Portable: any data file or the settings file beside the program.
        ChoiceCase { "prefecture", "prefecture.dat", "@/xdg", "@/home", "program" },
        ChoiceCase { "zipindex", "zipindex.dat", "@/xdg", "@/home", "program" },
        ChoiceCase { "settings", "kivona.ini", std::nullopt, "@/home", "program" },
        // Installed: the user's own folder.
        ChoiceCase { "xdg", nullptr, "@/xdg", "@/home", "xdg/kivona" },
        ChoiceCase { "other_file", "KEN_ALL.CSV", "@/xdg", "@/home", "xdg/kivona" },
        ChoiceCase { "home", nullptr, std::nullopt, "@/home", "home/.local/share/kivona" },
        ChoiceCase { "empty_xdg", nullptr, "", "@/home", "home/.local/share/kivona" },
        // A relative XDG_DATA_HOME is not to be used.
        ChoiceCase { "relative_xdg", nullptr, "rel/xdg", "@/home", "home/.local/share/kivona" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChooseDataFolder, NoHomeAtAllIsAnErrorNotTheCurrentFolder)
{
    TempDir dir;
    const ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    // With XDG_DATA_HOME unset and HOME relative, neither gives an absolute path. A folder made
    // from them would depend on where the program was started.
    const ScopedEnv home("HOME", "relative/home");
    EXPECT_THROW(ChooseDataFolder(dir.path()), StoreError);
}

TEST(InstalledDataOf, FromBinToShare)
{
    // The last part of the program's folder is replaced: /opt/kivona/bin leads to
    // /opt/kivona/share/kivona.
    const InstalledData installed = InstalledDataOf("/opt/kivona/bin");
    EXPECT_EQ(installed.list, fs::path("/opt/kivona/share/kivona/ken_all.zip"));
    EXPECT_EQ(installed.settings, fs::path("/opt/kivona/share/kivona/kivona.ini"));
}

// The installed list and settings exist before each test, but the user's folder and its parents do
// not, so a test that needs them makes them itself.
class PrepareDataFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir / "share");
        writeFile(installed.list, "the list");
        writeFile(installed.settings, "[s]\nURL=x\n");
    }
    // Must stay the first member: the two below are built from it, and members are initialized in
    // the order they are declared.
    TempDir dir;
    InstalledData installed { dir / "share" / "ken_all.zip", dir / "share" / "kivona.ini" };
    fs::path user = dir / "home" / ".local" / "share" / "kivona";
};

TEST_F(PrepareDataFolderTest, FirstUseCreatesTheFolderAndCopiesTheSettings)
{
    const FirstUse first = PrepareDataFolder(user, installed);
    EXPECT_TRUE(first.settingsCopied);
    EXPECT_EQ(readFile(user / "kivona.ini"), "[s]\nURL=x\n");
    // The list is only named for the caller to convert. The folder then holds the settings alone,
    // so neither the list nor any data file was put there.
    EXPECT_EQ(first.listToConvert, installed.list);
    EXPECT_EQ(listFolder(user), (std::set<std::string> { "kivona.ini" }));
}

TEST_F(PrepareDataFolderTest, TheUsersOwnSettingsAndDataStay)
{
    fs::create_directories(user);
    writeFile(user / "kivona.ini", "mine");
    // One data file is enough to make the folder count as used, whatever its content, so the
    // installed list is not offered for conversion over it.
    writeFile(user / "town.dat", "damaged or not, the user's");
    const FirstUse first = PrepareDataFolder(user, installed);
    EXPECT_FALSE(first.settingsCopied);
    EXPECT_TRUE(first.listToConvert.empty());
    EXPECT_EQ(readFile(user / "kivona.ini"), "mine");
    EXPECT_EQ(readFile(user / "town.dat"), "damaged or not, the user's");
}

TEST_F(PrepareDataFolderTest, NothingInstalledLeavesAnEmptyFolder)
{
    fs::remove_all(dir / "share");
    const FirstUse first = PrepareDataFolder(user, installed);
    EXPECT_FALSE(first.settingsCopied);
    EXPECT_TRUE(first.listToConvert.empty());
    // The folder is made even when there is nothing to put into it.
    EXPECT_TRUE(fs::is_directory(user));
}

TEST_F(PrepareDataFolderTest, AFileInTheFolderPlaceIsAnError)
{
    // Only the parents are made, so that a plain file can take the folder's own name. It must
    // survive the error unchanged.
    fs::create_directories(user.parent_path());
    writeFile(user, "not a folder");
    EXPECT_THROW(PrepareDataFolder(user, installed), StoreError);
    EXPECT_EQ(readFile(user), "not a folder");
}

} // namespace
