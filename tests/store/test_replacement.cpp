// Replacing a file: the old version stays whole until the new one is complete.
#include "StoreTestSupport.h"
#include "files/ReplacementFile.h"

#include <memory>
#include <optional>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kivonatest;
using namespace storetest;

// A directory is listed in no particular order, hence the sort before names are compared. Names
// with a leading dot are included, which is how the tests see temporary files.
std::vector<std::string> namesIn(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplacementFile, OldFileStaysUntilCommitAndNothingIsLeftBehind)
{
    struct Case {
        const char* name;
        bool finish, commit;
        const char* expected;
    };
    // Finishing alone must not replace the old file; only commit() does.
    const Case cases[] = {
        { "committed", true, true, "new" },
        { "finished, never committed", true, false, "old" },
        { "abandoned while writing", false, false, "old" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "a.dat", "old");
        {
            // The enclosing block ends the object's life before the last two checks, because an
            // uncommitted file removes its temporary only when it is destroyed.
            ReplacementFile file(dir / "a.dat");
            file.write("new", 3);
            EXPECT_EQ(readFile(dir / "a.dat"), "old") << "nothing visible before the commit";
            if (c.finish) file.finish();
            if (c.commit) file.commit();
        }
        EXPECT_EQ(readFile(dir / "a.dat"), c.expected);
        EXPECT_EQ(namesIn(dir), std::vector<std::string> { "a.dat" }) << "no temporary file is left";
    }
}

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type:
// 0100644 becomes 0644. A missing file throws, so it cannot pass for one with mode 0.
mode_t modeOf(const fs::path& file)
{
    struct stat st { };
    if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("no " + file.string());
    return st.st_mode & 07777;
}

// Leaving the mode out is a case of its own, in which the class picks the mode, so the choice is
// between two constructors. The pointer lets one variable hold either result, and destroys the
// object if a later step throws.
void replace(const fs::path& file, std::optional<mode_t> mode = std::nullopt)
{
    auto out = mode ? std::make_unique<ReplacementFile>(file, *mode) : std::make_unique<ReplacementFile>(file);
    out->write("x", 1);
    out->finish();
    out->commit();
}

// The mode asked for, else the old file's, else what the umask leaves of 0666.
TEST(ReplacementFile, ModeOfTheNewFile)
{
    struct Case {
        const char* name;
        std::optional<mode_t> old, asked;
        mode_t umask, expected;
    };
    // In the octal sums, 0666 without the bits of 022 is 0644, without 002 it is 0664 and without
    // 077 it is 0600. A mode that was asked for or taken from the old file is not reduced: 0664
    // stays 0664 under umask 077.
    const std::vector<Case> cases {
        { "asked", std::nullopt, 0600, 022, 0600 },
        { "asked over an old file", 0644, 0600, 022, 0600 },
        { "old file's mode", 0640, std::nullopt, 022, 0640 },
        { "old file's mode whatever the umask", 0664, std::nullopt, 077, 0664 },
        { "new file, umask 022", std::nullopt, std::nullopt, 022, 0644 },
        { "new file, umask 002", std::nullopt, std::nullopt, 002, 0664 },
        { "new file, umask 077", std::nullopt, std::nullopt, 077, 0600 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "b.ini";
        if (c.old) {
            writeFile(file, "old");
            // Set by chmod, which the umask does not touch, so the old file has exactly the mode
            // of the case.
            ASSERT_EQ(::chmod(file.c_str(), *c.old), 0);
        }
        // The umask belongs to the whole process, so it is changed for the replacement alone and
        // then put back for the tests that follow.
        const mode_t saved = ::umask(c.umask);
        replace(file, c.asked);
        ::umask(saved);
        EXPECT_EQ(modeOf(file), c.expected);
        EXPECT_EQ(readFile(file), "x");
    }
}

// A rename that fails (a folder under the name) reports the system's error and
// leaves the folder as it was.
TEST(ReplacementFile, FailedCommitThrowsAndLeavesNothing)
{
    TempDir dir;
    // A regular file cannot be renamed onto a directory; the system answers EISDIR, the code
    // expected below.
    fs::create_directory(dir / "c.dat");
    writeFile(dir / "c.dat" / "keep", "x");
    try {
        replace(dir / "c.dat");
        FAIL() << "no error";
    } catch (const StoreFileError& e) {
        EXPECT_EQ(e.code().value(), EISDIR);
    }
    EXPECT_EQ(namesIn(dir), std::vector<std::string> { "c.dat" });
    EXPECT_EQ(readFile(dir / "c.dat" / "keep"), "x");
}

TEST(ReplacementFile, TemporaryNames)
{
    // The accepted form is a dot, the target's name, another dot and exactly six letters or
    // digits. The refused names have five or seven, a hyphen, no leading dot, or another target.
    const std::vector<std::pair<std::string, bool>> cases {
        { ".town.dat.Ab12Cd", true },
        { ".town.dat.Ab12C", false },
        { ".town.dat.Ab12Cde", false },
        { ".town.dat.Ab-2Cd", false },
        { "town.dat.Ab12Cd.", false },
        { ".city.dat.Ab12Cd", false },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ReplacementFile::IsTemporaryName(name, "town.dat"), expected) << name;
    // What the class itself makes.
    TempDir dir;
    // The temporary exists from construction on, before anything is written.
    ReplacementFile file(dir / "town.dat");
    const auto names = namesIn(dir);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(ReplacementFile::IsTemporaryName(names[0], "town.dat")) << names[0];
}

TEST(ReplacementFile, FolderThatDoesNotExistThrowsWithTheSystemError)
{
    TempDir dir;
    try {
        // The constructor itself must throw, since it creates the temporary in the target's own
        // folder.
        ReplacementFile file(dir / "missing" / "c.dat");
        FAIL() << "no error";
    } catch (const StoreFileError& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

// A download killed halfway leaves its temporary file; the next run removes
// it, and never one that a living run is still writing, whatever its age.
TEST(ReplacementFile, TemporariesOfKilledRunsAreRemovedByLiveness)
{
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGKILL cannot be caught, so no destructor runs and the temporary stays behind. The
        // child also never gets past this block into the rest of the test.
        ReplacementFile killed(dir / "ken_all.lzh");
        killed.write("partial", 7);
        ::raise(SIGKILL);
    }
    int status = 0;
    // The child must be gone before the cleanup below, or its file would still belong to a living
    // run.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(namesIn(dir).size(), 1u) << "the killed run left its temporary file";
    writeFile(dir / ".ken_all.lzh.old123", "left by a run long ago");
    // "notours" has seven characters, so the name does not fit the pattern, while the next one
    // fits but belongs to another target.
    writeFile(dir / ".ken_all.lzh.notours", "not a name of ours");
    writeFile(dir / ".jigyosyo.zip.abc123", "another target's");

    ReplacementFile running(dir / "ken_all.lzh");
    running.write("new", 3);
    running.finish(); // closed, yet still held until it is renamed
    ReplacementFile::RemoveStaleTemporaries(dir.path(), "ken_all.lzh");
    auto left = namesIn(dir);
    // Five files were there, and the killed run's and old123 go. The third one left is the
    // temporary of the running object, whose name is not known here, so it is covered by the count
    // and by the commit below.
    EXPECT_EQ(left.size(), 3u);
    EXPECT_TRUE(std::find(left.begin(), left.end(), ".ken_all.lzh.notours") != left.end());
    EXPECT_TRUE(std::find(left.begin(), left.end(), ".jigyosyo.zip.abc123") != left.end());
    EXPECT_FALSE(std::find(left.begin(), left.end(), ".ken_all.lzh.old123") != left.end());
    running.commit();
    EXPECT_EQ(readFile(dir / "ken_all.lzh"), "new");
    ReplacementFile::RemoveStaleTemporaries(dir.path(), "jigyosyo.zip");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string> { ".ken_all.lzh.notours", "ken_all.lzh" }));
}

} // namespace
