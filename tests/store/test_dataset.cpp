// The four data files as one set: replaced all together or not at all, repaired
// after a run killed at any step, and a set of mixed origin refused by readers.
#include "DataSet.h"
#include "StoreTestSupport.h"

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kivonatest;
using namespace storetest;
using storedetail::SetStep;

namespace {

// A list unlike smallList() in every count: one prefecture, two cities, three towns.
std::vector<Row> okinawaList()
{
    return {
        row("47201", "9000000", "沖縄県", "那覇市", "以下に掲載がない場合"),
        row("47201", "9000001", "沖縄県", "那覇市", "港町"),
        row("47205", "9010000", "沖縄県", "宜野湾市", "以下に掲載がない場合"),
    };
}

// The four files that an import of `rows` writes.
std::map<std::string, std::string> filesOf(const std::vector<Row>& rows)
{
    TempDir dir;
    writeFile(dir / "KEN_ALL.CSV", joinRows(rows));
    std::string reason;
    if (!ImportKenAll(dir / "KEN_ALL.CSV", dir.path(), &reason)) throw std::runtime_error(reason);
    return snapshotDataFiles(dir.path());
}

void writeDataFiles(const fs::path& folder, const std::map<std::string, std::string>& files)
{
    for (const auto& [name, bytes] : files)
        writeFile(folder / name, bytes);
}

// A data folder holding smallList(), and the Okinawa list to import over it.
class DataSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_IMPORTS(out, joinRows(smallList()));
        fs::remove(out / "KEN_ALL.CSV");
        before = snapshotDataFiles(out.path());
        namesBefore = listFolder(out.path());
        writeFile(in / "KEN_ALL.CSV", joinRows(okinawaList()));
        after = filesOf(okinawaList());
        ASSERT_NE(before, after);
    }
    void TearDown() override { storedetail::setStepHook = nullptr; }
    fs::path newList() const { return in / "KEN_ALL.CSV"; }

    TempDir out, in;
    std::map<std::string, std::string> before, after;
    std::set<std::string> namesBefore;
};

struct StepCase {
    SetStep step;
    const char* file;
    const char* name;
};

const std::vector<StepCase>& stepsBeforeCommit()
{
    static const std::vector<StepCase> steps {
        { SetStep::Journal, "", "journal written" },
        { SetStep::Backup, kPrefectureFile, "before the first backup" },
        { SetStep::Backup, kZipIndexFile, "before the last backup" },
        { SetStep::Rename, kPrefectureFile, "before the first rename" },
        { SetStep::Rename, kCityFile, "one file renamed" },
        { SetStep::Rename, kTownFile, "two files renamed" },
        { SetStep::Rename, kZipIndexFile, "three files renamed" },
        { SetStep::Renamed, "", "all renamed, journal still there" },
    };
    return steps;
}

SetStep hookStep;
std::string hookFile;

void failAtStep(SetStep step, const char* file)
{
    if (step == hookStep && hookFile == file) throw StoreError("書き込みに失敗しました（試験）。");
}

void dieAtStep(SetStep step, const char* file)
{
    if (step == hookStep && hookFile == file) ::raise(SIGKILL);
}

// A failure at any step of the replacement puts every old file back.
TEST_F(DataSet, FailureAtAnyStepLeavesTheOldSet)
{
    for (const auto& c : stepsBeforeCommit()) {
        SCOPED_TRACE(c.name);
        hookStep = c.step;
        hookFile = c.file;
        storedetail::setStepHook = failAtStep;
        std::string reason;
        EXPECT_FALSE(ImportKenAll(newList(), out.path(), &reason));
        storedetail::setStepHook = nullptr;
        EXPECT_NE(reason.find("元のまま"), std::string::npos) << reason;
        EXPECT_EQ(snapshotDataFiles(out.path()), before);
        EXPECT_EQ(listFolder(out.path()), namesBefore) << "no backup, journal or temporary file may stay";
        EXPECT_NO_THROW(CheckDataSet(out.path()));
    }
}

// The same when the folder had no data yet: files that were new go again.
TEST_F(DataSet, FailureInAFolderWithoutDataLeavesItEmpty)
{
    TempDir empty;
    for (const auto& c : stepsBeforeCommit()) {
        if (c.step == SetStep::Backup) continue; // nothing to back up
        SCOPED_TRACE(c.name);
        hookStep = c.step;
        hookFile = c.file;
        storedetail::setStepHook = failAtStep;
        EXPECT_FALSE(ImportKenAll(newList(), empty.path()));
        storedetail::setStepHook = nullptr;
        EXPECT_TRUE(listFolder(empty.path()).empty());
    }
}

// A run killed (a crash, a power cut) at each step: the folder may hold a mixed
// set, which readers refuse; the repair brings back exactly the old set, or
// keeps the new one once the run got past its point of no return.
TEST_F(DataSet, RunKilledAtAnyStepIsRepaired)
{
    auto steps = stepsBeforeCommit();
    steps.push_back({ SetStep::Committed, "", "journal removed, backups still there" });
    for (const bool byImport : { false, true }) {
        for (const auto& c : steps) {
            SCOPED_TRACE(testing::Message() << c.name << (byImport ? ", repaired by the next import" : ""));
            TempDir dir;
            writeDataFiles(dir.path(), before);
            hookStep = c.step;
            hookFile = c.file;
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                storedetail::setStepHook = dieAtStep;
                ImportKenAll(newList(), dir.path());
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run did not reach the step";
            EXPECT_NE(listFolder(dir.path()), namesBefore) << "a killed run leaves something to repair";

            if (c.step == SetStep::Rename && hookFile != kPrefectureFile) {
                TArrayOfString addresses;
                EXPECT_THROW(CheckDataSet(dir.path()), StoreError) << "a mixed set is reported, not read";
                EXPECT_THROW(SearchTowns(dir.path(), { sj("市"), ReadPrefectures(dir / kPrefectureFile) }), StoreError);
            }
            if (byImport) {
                // A third list, different from both.
                auto third = smallList();
                third.pop_back();
                writeFile(in / "third.csv", joinRows(third));
                std::string reason;
                ASSERT_TRUE(ImportKenAll(in / "third.csv", dir.path(), &reason)) << reason;
                EXPECT_EQ(snapshotDataFiles(dir.path()), filesOf(third));
            } else {
                EXPECT_TRUE(RecoverDataSet(dir.path()));
                EXPECT_EQ(snapshotDataFiles(dir.path()), c.step == SetStep::Committed ? after : before);
                EXPECT_FALSE(RecoverDataSet(dir.path())) << "nothing left the second time";
            }
            EXPECT_EQ(listFolder(dir.path()), namesBefore);
            EXPECT_NO_THROW(CheckDataSet(dir.path()));
        }
    }
}

// A run killed by the file size limit while writing its temporary files: the
// next successful run removes them.
TEST_F(DataSet, TemporariesOfAKilledRunAreRemovedByTheNextRun)
{
    std::vector<Row> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back(row("01101", "0600000", "北海道", "札幌市中央区", "町"));
    writeFile(in / "long.csv", joinRows(rows));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit small { 8192, 8192 }; // town.dat needs 24,000 bytes
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::signal(SIGXFSZ, SIG_DFL);
        ImportKenAll(in / "long.csv", out.path());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    EXPECT_EQ(snapshotDataFiles(out.path()), before);
    ASSERT_GT(listFolder(out.path()).size(), namesBefore.size()) << "the killed run left its temporary files";

    std::string reason;
    ASSERT_TRUE(ImportKenAll(newList(), out.path(), &reason)) << reason;
    EXPECT_EQ(snapshotDataFiles(out.path()), after);
    EXPECT_EQ(listFolder(out.path()), namesBefore);
}

// Names close to the program's own, and files of another user, stay.
TEST_F(DataSet, RepairTouchesOnlyItsOwnNames)
{
    const std::vector<std::string> foreign { ".town.dat.abc", ".town.dat.ABCDEF7", ".town.dat.ABC-EF",
        "town.dat.kivona-backup", ".town.dat", ".other.dat.ABCDEF", "town.dat.ABCDEF", ".kivona-import" };
    for (const auto& name : foreign)
        writeFile(out / name, "mine");
    fs::create_directory(out / ".city.dat.ABCDEF");
    const bool root = ::geteuid() == 0;
    if (root) {
        writeFile(out / ".zipindex.dat.Zz0123", "someone else's");
        ASSERT_EQ(::chown((out / ".zipindex.dat.Zz0123").c_str(), 65534, 65534), 0);
    }
    writeFile(out / ".prefecture.dat.Ab12Cd", "stale"); // ours by name and owner
    EXPECT_TRUE(RecoverDataSet(out.path()));
    EXPECT_FALSE(fs::exists(out / ".prefecture.dat.Ab12Cd"));
    std::string reason;
    ASSERT_TRUE(ImportKenAll(newList(), out.path(), &reason)) << reason;
    for (const auto& name : foreign)
        EXPECT_EQ(readFile(out / name), "mine") << name;
    EXPECT_TRUE(fs::is_directory(out / ".city.dat.ABCDEF"));
    if (root) {
        EXPECT_TRUE(fs::exists(out / ".zipindex.dat.Zz0123"));
    }
}

// Two runs never handle each other's files.
TEST_F(DataSet, AnotherRunInTheFolderIsLeftAlone)
{
    writeFile(out / ".town.dat.Ab12Cd", "a running import's file");
    {
        const storedetail::FolderLock running(out.path());
        std::string reason;
        EXPECT_FALSE(ImportKenAll(newList(), out.path(), &reason));
        EXPECT_NE(reason.find("実行中"), std::string::npos) << reason;
        EXPECT_FALSE(RecoverDataSet(out.path()));
        EXPECT_TRUE(fs::exists(out / ".town.dat.Ab12Cd"));
        EXPECT_EQ(snapshotDataFiles(out.path()), before);
    }
    EXPECT_TRUE(RecoverDataSet(out.path()));
    EXPECT_FALSE(fs::exists(out / ".town.dat.Ab12Cd"));
}

TEST(RecoverDataSet, NothingToDo)
{
    TempDir dir;
    EXPECT_FALSE(RecoverDataSet(dir.path())) << "an empty folder";
    EXPECT_FALSE(RecoverDataSet(dir / "missing")) << "no folder at all";
    ASSERT_IMPORTS(dir, joinRows(smallList()));
    const auto names = listFolder(dir.path());
    EXPECT_FALSE(RecoverDataSet(dir.path())) << "a complete set";
    EXPECT_EQ(listFolder(dir.path()), names);
}

// --- A set of mixed origin ----------------------------------------------------------

// One file of another import among the other three: every reader of the set
// refuses it with a message that says how to repair it.
TEST_F(DataSet, MixedSetIsRefused)
{
    for (const auto& name : dataFileNames()) {
        SCOPED_TRACE(name);
        TempDir dir;
        writeDataFiles(dir.path(), before);
        writeFile(dir / name, after.at(name));
        try {
            CheckDataSet(dir.path());
            ADD_FAILURE() << "no error";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find("取り込み直すと直ります"), std::string::npos) << e.what();
        }
        EXPECT_THROW(ReadPrefecturesIn(dir.path()), StoreError);
        const auto prefs = ReadPrefectures(dir / kPrefectureFile);
        EXPECT_THROW(SearchTowns(dir.path(), { sj("市"), prefs }), StoreError);
        // The cities rest on prefecture.dat and city.dat; the towns on all four.
        if (name == kPrefectureFile || name == kCityFile) {
            EXPECT_THROW(ReadCitiesIn(dir.path(), prefs.at(0)), StoreError);
        } else {
            const auto cities = ReadCitiesIn(dir.path(), prefs.at(0));
            ASSERT_FALSE(cities.empty());
            EXPECT_THROW(ReadTownsIn(dir.path(), cities.at(0)), StoreError);
        }
        // The lookup reads only town.dat and zipindex.dat: it answers from a
        // matching pair and refuses a mixed one.
        DataDir = dir.dataDir();
        TArrayOfString addresses;
        if (name == kTownFile || name == kZipIndexFile) {
            EXPECT_THROW(GetAddressesByZip("0640941", addresses), StoreError);
            EXPECT_THROW(
                GetAddressesByZips(dir.path(), { "0640941" }, [](std::size_t, const TArrayOfString&) {}), StoreError);
        } else {
            GetAddressesByZip("0640941", addresses);
            EXPECT_EQ(addresses, TArrayOfString { sj("北海道札幌市中央区旭ケ丘") });
        }
    }
}

// An index of another list of the same size: the counts agree, but every town
// the lookup reads is checked against its index entry.
TEST_F(DataSet, IndexOfAnotherListOfTheSameSizeIsRefused)
{
    auto shifted = smallList();
    for (auto& r : shifted)
        r.zip = std::to_string(std::stoi(r.zip) + 1000001);
    const auto other = filesOf(shifted);
    writeFile(out / kZipIndexFile, other.at(kZipIndexFile));
    EXPECT_NO_THROW(CheckDataSet(out.path())) << "the counts alone cannot tell";
    DataDir = out.dataDir();
    TArrayOfString addresses;
    EXPECT_THROW(GetAddressesByZip("1640942", addresses), StoreError);
    EXPECT_TRUE(addresses.empty());
}

TEST_F(DataSet, EmptyPrefectureFileSaysThereIsNoData)
{
    writeFile(out / kPrefectureFile, "");
    try {
        ReadPrefecturesIn(out.path());
        FAIL() << "no error";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("データがありません"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("取り込んでください"), std::string::npos) << e.what();
    }
}

// --- Special files ---------------------------------------------------------------

std::string messageOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const StoreError& e) {
        return e.what();
    }
    return "(no error)";
}

// A FIFO or a device under a data file's name would block or never end: it is
// a damaged data file, refused at once. A link loop gets the program's words.
TEST_F(DataSet, SpecialFilesAreNotRead)
{
    ::alarm(60); // a read that blocks fails the test instead of hanging it
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* expected;
    };
    const std::vector<Case> cases {
        { "FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "通常のファイルではありません" },
        { "device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "通常のファイルではありません" },
        { "folder", [](const fs::path& p) { fs::create_directory(p); }, "フォルダーです" },
        { "link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, "シンボリックリンクが循環" },
    };
    for (const auto& c : cases) {
        for (const auto& name : dataFileNames()) {
            SCOPED_TRACE(testing::Message() << c.name << " as " << name);
            TempDir dir;
            writeDataFiles(dir.path(), before);
            fs::remove(dir / name);
            c.make(dir / name);
            const std::string message = messageOf([&] { CheckDataSet(dir.path()); });
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
            EXPECT_NE(message.find(name), std::string::npos) << message;
            if (name == kPrefectureFile) {
                EXPECT_NE(messageOf([&] { ReadPrefectures(dir / name); }).find(c.expected), std::string::npos);
            } else if (name == kCityFile) {
                EXPECT_NE(messageOf([&] { ReadCities(dir / name, 1, 1); }).find(c.expected), std::string::npos);
            } else {
                DataDir = dir.dataDir();
                EXPECT_NE(messageOf([&] {
                    TArrayOfString addresses;
                    GetAddressesByZip("0640941", addresses);
                }).find(c.expected),
                    std::string::npos);
                if (name == kTownFile) {
                    EXPECT_NE(messageOf([&] { ReadTowns(dir / name, 0, 1); }).find(c.expected), std::string::npos);
                }
            }
        }
    }
    ::alarm(0);
}

TEST_F(DataSet, SpecialFileAsTheListFailsAtOnce)
{
    ::alarm(60);
    ASSERT_EQ(::mkfifo((in / "fifo.csv").c_str(), 0600), 0);
    std::string reason;
    EXPECT_FALSE(ImportKenAll(in / "fifo.csv", out.path(), &reason));
    EXPECT_NE(reason.find("通常のファイルではありません"), std::string::npos) << reason;
    EXPECT_EQ(snapshotDataFiles(out.path()), before);
    EXPECT_EQ(listFolder(out.path()), namesBefore);
    ::alarm(0);
}

} // namespace
