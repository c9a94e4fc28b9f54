#include "ArchiveFixtures.h"
#include "ExtractLzh.h"

#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path realData = KIVONA_DATA_DIR;
constexpr std::uintmax_t realListSize = 12'371'402;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "kivona-extract-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path = pattern;
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// Every file below `dir`, as relative names: shows what an extraction left.
std::vector<std::string> listing(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

class ExtractTest : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path out = tmp.path / "out";
    void SetUp() override { fs::create_directory(out); }
};

TEST_F(ExtractTest, RealLhaAndZipGiveTheSameList)
{
    fs::create_directory(tmp.path / "z");
    const fs::path fromLzh = ExtractLzh(realData / "ken_all.lzh", out);
    const fs::path fromZip = ExtractLzh(realData / "ken_all.zip", tmp.path / "z");
    EXPECT_EQ(fromLzh, out / "KEN_ALL.CSV");
    EXPECT_EQ(fs::file_size(fromLzh), realListSize);
    EXPECT_EQ(fs::file_size(fromZip), realListSize);
    EXPECT_TRUE(readFile(fromLzh) == readFile(fromZip));
    EXPECT_EQ(listing(out), std::vector<std::string> { "KEN_ALL.CSV" });
}

TEST_F(ExtractTest, ReplacesAnOlderList)
{
    writeFile(out / "KEN_ALL.CSV", "old");
    writeZip(tmp.path / "a.zip", { { "KEN_ALL.CSV", smallList() } });
    ExtractLzh(tmp.path / "a.zip", out);
    EXPECT_EQ(readFile(out / "KEN_ALL.CSV"), smallList());
}

struct MemberCase {
    const char* label;
    bool lha;
    std::vector<FixtureMember> members;
};

// The list is found by its base name in any letter case, beside other members
// and whatever folder the archiver recorded.
TEST_F(ExtractTest, FindsTheListWhateverItsNameLooksLike)
{
    const std::string list = smallList();
    const std::vector<MemberCase> cases = {
        { "zip lower case", false, { { "ken_all.csv", list } } },
        { "lha lower case", true, { { "ken_all.csv", list } } },
        { "zip mixed case in a folder after another member", false,
            { { "README.TXT", "x" }, { "data/Ken_All.Csv", list } } },
        { "lha with a DOS folder", true, { { "DATA\\KEN_ALL.CSV", list } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path archive = tmp.path / "fixture";
        c.lha ? writeLha(archive, c.members) : writeZip(archive, c.members);
        fs::remove(out / "KEN_ALL.CSV");
        ExtractLzh(archive, out);
        EXPECT_EQ(readFile(out / "KEN_ALL.CSV"), list);
        EXPECT_EQ(listing(out), std::vector<std::string> { "KEN_ALL.CSV" });
    }
}

// A member name that climbs out of the folder or is absolute still lands on
// out/KEN_ALL.CSV and nowhere else.
TEST_F(ExtractTest, MemberNamesNeverBecomePaths)
{
    const std::string list = smallList();
    const fs::path outside = tmp.path / "outside";
    const std::string absolute = (outside / "KEN_ALL.CSV").string();
    const std::vector<MemberCase> cases = {
        { "zip parent", false, { { "../KEN_ALL.CSV", list } } },
        { "zip absolute", false, { { absolute, list } } },
        { "zip parents in a folder", false, { { "a/../../KEN_ALL.CSV", list } } },
        { "lha parent", true, { { "..\\KEN_ALL.CSV", list } } },
        { "lha absolute", true, { { absolute, list } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path archive = tmp.path / "fixture";
        c.lha ? writeLha(archive, c.members) : writeZip(archive, c.members);
        fs::remove(out / "KEN_ALL.CSV");
        ExtractLzh(archive, out);
        EXPECT_EQ(readFile(out / "KEN_ALL.CSV"), list);
        fs::remove(archive);
        EXPECT_EQ(listing(tmp.path), (std::vector<std::string> { "out", "out/KEN_ALL.CSV" }));
    }
}

// A link called KEN_ALL.CSV is not the list, and is not followed.
TEST_F(ExtractTest, LinkMemberIsNotFollowed)
{
    writeFile(tmp.path / "victim", "keep");
    writeZip(tmp.path / "link.zip", { { "KEN_ALL.CSV", (tmp.path / "victim").string(), AE_IFLNK } });
    EXPECT_THROW(ExtractLzh(tmp.path / "link.zip", out), ExtractError);
    EXPECT_EQ(readFile(tmp.path / "victim"), "keep");
    EXPECT_TRUE(listing(out).empty());
}

// A link already lying in the folder under the list's name is replaced, not written through.
TEST_F(ExtractTest, LinkInTheFolderIsReplacedNotWrittenThrough)
{
    writeFile(tmp.path / "victim", "keep");
    fs::create_symlink(tmp.path / "victim", out / "KEN_ALL.CSV");
    writeZip(tmp.path / "a.zip", { { "KEN_ALL.CSV", smallList() } });
    ExtractLzh(tmp.path / "a.zip", out);
    EXPECT_EQ(readFile(tmp.path / "victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(out / "KEN_ALL.CSV"));
    EXPECT_EQ(readFile(out / "KEN_ALL.CSV"), smallList());
}

struct BadArchive {
    const char* label;
    std::string (*make)(const fs::path& dir); // returns the archive to try
};

std::string cut(const fs::path& from, std::size_t keep, const fs::path& to)
{
    writeFile(to, readFile(from).substr(0, keep));
    return to.string();
}

// Each one must fail with a message, leave the old list as it was and no
// temporary file behind.
TEST_F(ExtractTest, FailuresKeepTheOldList)
{
    const std::vector<BadArchive> cases = {
        { "missing file", [](const fs::path& d) { return (d / "nothing.lzh").string(); } },
        { "empty file",
            [](const fs::path& d) {
                writeFile(d / "e.lzh", "");
                return (d / "e.lzh").string();
            } },
        { "plain text",
            [](const fs::path& d) {
                writeFile(d / "t.lzh", smallList());
                return (d / "t.lzh").string();
            } },
        { "folder",
            [](const fs::path& d) {
                fs::create_directory(d / "dir.lzh");
                return (d / "dir.lzh").string();
            } },
        { "zip without the list",
            [](const fs::path& d) {
                writeZip(d / "n.zip", { { "KEN_ALL.TXT", "x" }, { "OTHER.CSV", smallList() } });
                return (d / "n.zip").string();
            } },
        { "zip with only a folder of that name",
            [](const fs::path& d) {
                writeZip(d / "f.zip", { { "KEN_ALL.CSV/", "", AE_IFDIR } });
                return (d / "f.zip").string();
            } },
        { "lha cut in the header", [](const fs::path& d) { return cut(realData / "ken_all.lzh", 10, d / "h.lzh"); } },
        { "lha cut halfway",
            [](const fs::path& d) { return cut(realData / "ken_all.lzh", 1'758'196 / 2, d / "c.lzh"); } },
        { "zip cut halfway",
            [](const fs::path& d) { return cut(realData / "ken_all.zip", 1'694'790 / 2, d / "c.zip"); } },
        { "lha damaged in the middle",
            [](const fs::path& d) {
                std::string data = readFile(realData / "ken_all.lzh");
                for (std::size_t i = 800'000; i < 800'064; ++i)
                    data[i] = static_cast<char>(~data[i]);
                writeFile(d / "d.lzh", data);
                return (d / "d.lzh").string();
            } },
        { "stored lha with a wrong check sum",
            [](const fs::path& d) {
                writeLha(d / "s.lzh", { { "KEN_ALL.CSV", smallList() } });
                std::string data = readFile(d / "s.lzh");
                data[data.size() - 10] ^= 1; // a byte of the list itself
                writeFile(d / "s.lzh", data);
                return (d / "s.lzh").string();
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir src;
        writeFile(out / "KEN_ALL.CSV", "old list");
        const std::string archive = c.make(src.path);
        try {
            ExtractLzh(archive, out);
            ADD_FAILURE() << "no error";
        } catch (const ExtractError& e) {
            EXPECT_NE(std::string(e.what()), "");
        }
        EXPECT_EQ(readFile(out / "KEN_ALL.CSV"), "old list");
        EXPECT_EQ(listing(out), std::vector<std::string> { "KEN_ALL.CSV" });
    }
}

TEST_F(ExtractTest, UnwritableFolderIsReported)
{
    writeZip(tmp.path / "a.zip", { { "KEN_ALL.CSV", smallList() } });
    EXPECT_THROW(ExtractLzh(tmp.path / "a.zip", tmp.path / "no such folder"), ExtractError);
    writeFile(tmp.path / "plain", "");
    EXPECT_THROW(ExtractLzh(tmp.path / "a.zip", tmp.path / "plain"), ExtractError);
    EXPECT_EQ(readFile(tmp.path / "plain"), "");
}

TEST_F(ExtractTest, ArchivesAreRecognisedByContent)
{
    fs::copy_file(realData / "ken_all.lzh", tmp.path / "LIST.LZH");
    fs::copy_file(realData / "ken_all.zip", tmp.path / "list.dat");
    writeFile(tmp.path / "ken_all.lzh", smallList());
    writeFile(tmp.path / "empty.zip", "");
    EXPECT_TRUE(IsListArchive(tmp.path / "LIST.LZH"));
    EXPECT_TRUE(IsListArchive(tmp.path / "list.dat"));
    EXPECT_FALSE(IsListArchive(tmp.path / "ken_all.lzh"));
    EXPECT_FALSE(IsListArchive(tmp.path / "empty.zip"));
    EXPECT_FALSE(IsListArchive(tmp.path / "missing.zip"));
    EXPECT_FALSE(IsListArchive(tmp.path));
}

} // namespace
