// Replacing a file: the old version stays whole until the new one is complete.
#include "ReplacementFile.h"
#include "StoreTestSupport.h"

#include <sys/stat.h>

namespace {

using namespace storetest;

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

TEST(ReplacementFile, NewFileGetsTheModeAsked)
{
    TempDir dir;
    ReplacementFile file(dir / "b.ini", 0600);
    file.write("x", 1);
    file.finish();
    file.commit();
    struct stat st { };
    ASSERT_EQ(::stat((dir / "b.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ReplacementFile, FolderThatDoesNotExistThrowsWithTheSystemError)
{
    TempDir dir;
    try {
        ReplacementFile file(dir / "missing" / "c.dat");
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

} // namespace
