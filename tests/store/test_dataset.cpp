// The four data files as one set: replaced all together or not at all, repaired
// after a run killed at any step, and a set of mixed origin refused by readers.
#include "Operations.h"
#include "StepHooks.h"
#include "StoreTestSupport.h"
#include "addresses/AddressMatch.h"
#include "base/Hash64.h"
#include "files/DataFolderRule.h"
#include "files/DataSet.h"
#include "files/VerifiedCopies.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kivonatest;
using namespace storetest;
using storedetail::CheckedSet;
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

// The four data files as bytes, and what the set's own file says of them and
// of the counts (its import id, dates and inodes differ from run to run).
std::map<std::string, std::string> snapshotSet(const fs::path& folder)
{
    auto files = snapshotDataFiles(folder);
    for (const char* name : { kFullReadingsFile, kWholeNamesFile })
        if (fs::exists(folder / name)) files[name] = readFile(folder / name);
    if (!fs::exists(folder / kSetInfoFile)) return files;
    std::istringstream lines(readFile(folder / kSetInfoFile));
    std::string line, kept;
    while (std::getline(lines, line)) {
        if (line.starts_with("id ") || line.starts_with("list-")) continue;
        if (line.starts_with("file ")) {
            std::istringstream words(line);
            std::string file, name, size, hash;
            words >> file >> name >> size >> hash;
            line = name + " " + size + " " + hash;
        }
        kept += line + "\n";
    }
    files[kSetInfoFile] = kept;
    return files;
}

// The files that an import of `rows` writes.
std::map<std::string, std::string> filesOf(const std::vector<Row>& rows)
{
    TempDir dir;
    writeFile(dir / "KEN_ALL.CSV", joinRows(rows));
    std::string reason;
    if (!ImportKenAll(dir / "KEN_ALL.CSV", dir.path(), &reason)) throw std::runtime_error(reason);
    return snapshotSet(dir.path());
}

// The same with the set's own file as it is, to write into another folder.
std::map<std::string, std::string> setFiles(const fs::path& folder)
{
    auto files = snapshotDataFiles(folder);
    files[kSetInfoFile] = readFile(folder / kSetInfoFile);
    files[kFullReadingsFile] = readFile(folder / kFullReadingsFile);
    files[kWholeNamesFile] = readFile(folder / kWholeNamesFile);
    return files;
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
        before = snapshotSet(out.path());
        beforeFiles = setFiles(out.path());
        namesBefore = listFolder(out.path());
        writeFile(in / "KEN_ALL.CSV", joinRows(okinawaList()));
        after = filesOf(okinawaList());
        ASSERT_NE(before, after);
    }
    void TearDown() override { storedetail::setStepHook = nullptr; }
    fs::path newList() const { return in / "KEN_ALL.CSV"; }

    TempDir out, in;
    std::map<std::string, std::string> before, after, beforeFiles;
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
        EXPECT_EQ(snapshotSet(out.path()), before);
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
// set, which the check reports; the repair by the next import or the next
// reader brings back exactly the old set, or keeps the new one once the run
// got past its point of no return. The repair at the next start is tested for
// both sets in test_setcrash.cpp.
TEST_F(DataSet, RunKilledAtAnyStepIsRepaired)
{
    enum class By { Import, Reader };
    auto steps = stepsBeforeCommit();
    steps.push_back({ SetStep::Committed, "", "journal removed, backups still there" });
    for (const By by : { By::Import, By::Reader }) {
        for (const auto& c : steps) {
            SCOPED_TRACE(testing::Message() << c.name << " repaired by " << static_cast<int>(by));
            TempDir dir;
            writeDataFiles(dir.path(), beforeFiles);
            ASSERT_TRUE(killedAtStep(c.step, c.file, [&] { ImportKenAll(newList(), dir.path()); }));
            EXPECT_NE(listFolder(dir.path()), namesBefore) << "a killed run leaves something to repair";

            if (c.step == SetStep::Rename) {
                // The set's own file is the first to be renamed: from then on it names other files.
                EXPECT_THROW(CheckDataSet(dir.path()), StoreError) << "a mixed set is reported, not read";
            }
            const bool committed = c.step == SetStep::Committed;
            if (by == By::Import) {
                // A third list, different from both.
                auto third = smallList();
                third.pop_back();
                writeFile(in / "third.csv", joinRows(third));
                std::string reason;
                ASSERT_TRUE(ImportKenAll(in / "third.csv", dir.path(), &reason)) << reason;
                EXPECT_EQ(snapshotSet(dir.path()), filesOf(third));
            } else {
                // A search answers from exactly one of the two lists.
                const auto hits = SearchTowns(dir.path(), { sj("市"), ReadPrefecturesIn(dir.path()) });
                TempDir newSet;
                ASSERT_IMPORTS(newSet, joinRows(okinawaList()));
                const fs::path expected = committed ? newSet.path() : out.path();
                EXPECT_EQ(hits, SearchTowns(expected, { sj("市"), ReadPrefecturesIn(expected) }));
                EXPECT_EQ(snapshotSet(dir.path()), committed ? after : before);
                EXPECT_EQ(listFolder(dir.path()), namesBefore) << "the reader finished the repair";
                EXPECT_FALSE(RecoverDataSet(dir.path()));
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
    EXPECT_EQ(snapshotSet(out.path()), before);
    ASSERT_GT(listFolder(out.path()).size(), namesBefore.size()) << "the killed run left its temporary files";

    std::string reason;
    ASSERT_TRUE(ImportKenAll(newList(), out.path(), &reason)) << reason;
    EXPECT_EQ(snapshotSet(out.path()), after);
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
        EXPECT_EQ(snapshotSet(out.path()), before);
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
        writeDataFiles(dir.path(), beforeFiles);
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
    fs::remove(out / kSetInfoFile); // a set made before the set's own file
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

// --- Only our own files ------------------------------------------------------------

// A run killed before its rename of `member`, in a child process.
void killImportAt(const fs::path& list, const fs::path& folder, const char* member, uid_t uid = 0)
{
    ASSERT_TRUE(killedAtStep(
        SetStep::Rename, member, [&] { ImportKenAll(list, folder); }, uid));
}

// Anything at the journal's or a backup's name that is not ours stops the
// repair with its name, and nothing changes: not the folder, not the data.
TEST_F(DataSet, ForeignFilesAtOurNamesStopTheRepair)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    struct Case {
        const char* name;
        const char* foreign; // the name that is not ours
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases {
        { "journal of another user", storedetail::kJournalFile,
            [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0); } },
        { "link at a backup name", ".town.dat.kivona-backup",
            [](const fs::path& p) {
                fs::remove(p);
                fs::create_symlink("/etc/hostname", p);
            } },
        { "backup of another user, not the file the journal recorded", ".city.dat.kivona-backup",
            [](const fs::path& p) {
                // Made before the old one goes, so it cannot get its inode.
                writeFile(p.string() + ".new", readFile(p));
                ASSERT_EQ(::chown((p.string() + ".new").c_str(), 65534, 65534), 0);
                fs::rename(p.string() + ".new", p);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeDataFiles(dir.path(), beforeFiles);
        killImportAt(newList(), dir.path(), kTownFile);
        c.make(dir / c.foreign);
        const auto names = listFolder(dir.path());
        const auto files = snapshotSet(dir.path());
        for (const auto& attempt : std::vector<std::function<void()>> { [&] { RecoverDataSet(dir.path()); },
                 [&] { CheckedSet(dir.path(), CheckedSet::All); }, [&] { ReadPrefecturesIn(dir.path()); } }) {
            try {
                attempt();
                ADD_FAILURE() << "no error";
            } catch (const StoreError& e) {
                EXPECT_NE(std::string(e.what()).find(c.foreign), std::string::npos) << e.what();
            }
            EXPECT_EQ(listFolder(dir.path()), names);
            EXPECT_EQ(snapshotSet(dir.path()), files);
        }
        std::string reason;
        EXPECT_FALSE(ImportKenAll(newList(), dir.path(), &reason));
        EXPECT_EQ(listFolder(dir.path()), names);
    }
}

// A reader meeting a replacement in progress (journal there, folder locked by
// the running import) waits for it rather than calling it a run stopped
// halfway, and then reads one whole set.
TEST_F(DataSet, ReaderWaitsForARunningImport)
{
    TempDir dir;
    writeDataFiles(dir.path(), beforeFiles);
    killImportAt(newList(), dir.path(), kTownFile); // the files as a running import has them
    auto running = std::make_unique<storedetail::FolderLock>(dir.path());
    std::thread finish([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        running.reset();
    });
    std::vector<TPrefectureRec> prefectures;
    EXPECT_NO_THROW(prefectures = ReadPrefecturesIn(dir.path()));
    finish.join();
    EXPECT_EQ(prefectures.size(), 2u);
    EXPECT_EQ(snapshotSet(dir.path()), before);
}

// Without a journal, a backup whose data file is missing is the only copy of
// that file: it is put back, never deleted.
TEST_F(DataSet, BackupWithoutItsDataFileIsPutBack)
{
    TempDir dir;
    writeDataFiles(dir.path(), beforeFiles);
    fs::rename(dir / kTownFile, dir / ".town.dat.kivona-backup");
    EXPECT_TRUE(RecoverDataSet(dir.path()));
    EXPECT_EQ(snapshotSet(dir.path()), before);
    EXPECT_NO_THROW(CheckDataSet(dir.path()));
}

// Another user's: the owner of the folders below, whom the runs are made as.
constexpr uid_t kUser = 65534;

// What `body` gave in a child process run as `uid`: its answer, or the
// message of the exception that ended it.
struct RunAs {
    std::optional<bool> answer;
    std::string error;
};

RunAs runAs(uid_t uid, const std::function<bool()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return { std::nullopt, "pipe failed" };
    const pid_t child = ::fork();
    if (child < 0) return { std::nullopt, "fork failed" };
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(3);
        try {
            ::_exit(body() ? 0 : 1);
        } catch (const std::exception& e) {
            (void)!::write(pipeFds[1], e.what(), std::strlen(e.what()));
            ::_exit(2);
        }
    }
    ::close(pipeFds[1]);
    std::string error;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return { std::nullopt, "waitpid failed" };
    if (WIFEXITED(status) && WEXITSTATUS(status) <= 1) return { WEXITSTATUS(status) == 0, {} };
    return { std::nullopt, error.empty() ? "status " + std::to_string(status) : error };
}

// A data folder of kUser's in `base` (which that user may enter) holding the
// set of smallList(); the lists in `in` readable to that user. The data files
// are root's (as a run with sudo in an older version left them), or kUser's.
class UsersFolder : public DataSet {
protected:
    fs::path usersFolder(const TempDir& base, uid_t filesOwner = 0)
    {
        fs::permissions(base.path(), fs::perms(0755));
        fs::permissions(in.path(), fs::perms(0755));
        const fs::path folder = base / "kivona";
        fs::create_directory(folder);
        writeDataFiles(folder, beforeFiles);
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(::chown(entry.path().c_str(), filesOwner, filesOwner), 0);
        EXPECT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
        return folder;
    }

    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
        DataSet::SetUp();
    }
};

// Where hard links are refused (old files of another owner under the
// protected-hardlinks rule), the old files move aside; a run killed then
// leaves a folder without data files. It is repaired before the first-use
// rule looks at it, so the installed list never lands over the set.
TEST_F(UsersFolder, MovedAsideSetIsRepairedBeforeTheFolderIsJudged)
{
    TempDir base;
    const fs::path folder = usersFolder(base);
    killImportAt(newList(), folder, kSetInfoFile, kUser);
    EXPECT_FALSE(fs::exists(folder / kPrefectureFile)) << "hard links were not refused: nothing moved aside";

    const fs::path installedList = in / "installed.csv";
    writeFile(installedList, joinRows(okinawaList()));
    const RunAs run = runAs(kUser, [&] {
        return PrepareDataFolder(folder, { installedList, in / "none.ini" }).listToConvert.empty();
    });
    EXPECT_EQ(run.answer, true) << "taken for a first use " << run.error;
    EXPECT_EQ(snapshotSet(folder), before);
}

// Where hard links are refused, a killed run leaves town.dat moved aside:
// the lookup by code repairs the set like every reader, rather than answer
// that no town has the code; so do the address index's readers.
TEST_F(UsersFolder, LookupRepairsAMovedAsideSet)
{
    TempDir base;
    const fs::path folder = usersFolder(base);
    const std::vector<std::pair<const char*, std::function<bool()>>> readers {
        { "lookup",
            [&] {
                bool found = false;
                GetAddressesByZips(folder, { "0640941" }, [&](std::size_t, const TArrayOfString& a) {
                    found = a.size() == 1 && a[0] == sj("北海道札幌市中央区旭ケ丘");
                });
                return found;
            } },
        { "lookup in DataDir",
            [&] {
                SetDataDir(folder);
                TArrayOfString a;
                GetAddressesByZip("0640941", a);
                return a.size() == 1;
            } },
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        killImportAt(newList(), folder, kTownFile, kUser);
        ASSERT_FALSE(fs::exists(folder / kTownFile)) << "hard links were not refused: nothing moved aside";
        const RunAs run = runAs(kUser, read);
        EXPECT_EQ(run.answer, true) << run.error;
        EXPECT_EQ(snapshotSet(folder), before);
    }
}

// A journal left root's in a user's folder (by a run of root's killed there,
// made by an older version): the user's runs cannot repair, so they change
// nothing and name the way out that keeps the data, never the journal's
// removal, which would leave a mixed set. That way out, a reader run as root,
// puts the old set back and leaves every file the user's.
TEST_F(UsersFolder, RootsJournalInAUsersFolderNamesASafeWayOut)
{
    TempDir base;
    const fs::path folder = usersFolder(base, kUser);
    const auto namesAtStart = listFolder(folder);
    killImportAt(newList(), folder, kTownFile);
    ASSERT_EQ(::chown((folder / storedetail::kJournalFile).c_str(), 0, 0), 0);
    const auto names = listFolder(folder);
    const auto files = snapshotSet(folder);

    const std::vector<std::pair<const char*, std::function<bool()>>> users {
        { "lookup", [&] { return ReadPrefecturesIn(folder).size() == 2; } },
        { "import",
            [&] {
                std::string reason;
                if (!ImportKenAll(newList(), folder, &reason)) throw StoreError(reason);
                return true;
            } },
    };
    for (const auto& [name, run] : users) {
        SCOPED_TRACE(name);
        const std::string error = runAs(kUser, run).error;
        EXPECT_NE(error.find(storedetail::kJournalFile), std::string::npos) << error;
        EXPECT_NE(error.find("root として「kivona-tool info --data " + folder.string() + "」"), std::string::npos)
            << error;
        EXPECT_NE(error.find("削除しないでください"), std::string::npos) << error;
        EXPECT_EQ(error.find("取り除いて"), std::string::npos) << error;
        EXPECT_EQ(listFolder(folder), names);
        EXPECT_EQ(snapshotSet(folder), files);
    }

    // kivona-tool info as root.
    const DataSetReport report = DescribeDataSet(folder);
    EXPECT_TRUE(report.nationalError.empty()) << report.nationalError;
    EXPECT_EQ(snapshotSet(folder), before);
    EXPECT_EQ(listFolder(folder), namesAtStart);
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat st { };
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kUser) << entry.path();
        EXPECT_EQ(st.st_gid, kUser) << entry.path();
    }

    const RunAs lookup = runAs(kUser, [&] { return ReadPrefecturesIn(folder).size() == 2; });
    EXPECT_EQ(lookup.answer, true) << lookup.error;
    const RunAs import = runAs(kUser, [&] { return ImportKenAll(newList(), folder); });
    EXPECT_EQ(import.answer, true) << import.error;
    EXPECT_EQ(snapshotSet(folder), after);
}

// The address index (kivona-tool address and check) repairs a killed run
// like the lookup does, instead of calling the set mixed.
TEST_F(DataSet, AddressIndexRepairsAKilledRun)
{
    for (const StepCase& c : stepsBeforeCommit()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeDataFiles(dir.path(), beforeFiles);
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
        ASSERT_TRUE(WIFSIGNALED(status));
        try {
            const AddressIndex index(dir.path());
            EXPECT_EQ(index.match(sj("北海道札幌市中央区旭ケ丘"), false).rows.size(), 1u);
        } catch (const StoreError& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(snapshotSet(dir.path()), before);
    }
}

// Root with a user's HOME (sudo -E): the folders it makes, the data files and
// the journal of a run it had killed are the user's, whose own runs then
// repair and import as before.
TEST_F(DataSet, RootLeavesAUsersFolderTheUsers)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    TempDir base;
    fs::permissions(base.path(), fs::perms(0755));
    fs::permissions(in.path(), fs::perms(0755));
    const fs::path home = base / "home";
    fs::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    const fs::path folder = home / ".local" / "share" / "kivona";
    CreateDataFolders(folder);
    const auto ownerOf = [](const fs::path& p) {
        struct stat st { };
        return ::lstat(p.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
    };
    for (const fs::path& made : { home / ".local", home / ".local" / "share", folder })
        EXPECT_EQ(ownerOf(made), 65534u) << made;

    writeFile(in / "small.csv", joinRows(smallList()));
    std::string reason;
    ASSERT_TRUE(ImportKenAll(in / "small.csv", folder, &reason)) << reason;
    killImportAt(newList(), folder, kTownFile);
    ASSERT_TRUE(fs::exists(folder / storedetail::kJournalFile));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(ownerOf(entry.path()), 65534u) << entry.path();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        try {
            const bool whole = ReadPrefecturesIn(folder).size() == 2;
            ::_exit(whole && ImportKenAll(newList(), folder) ? 0 : 1);
        } catch (const std::exception&) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(snapshotSet(folder), after);
}

// --- The set's own file -------------------------------------------------------------

// The list B and B with one city renamed and one code changed: equal in every
// count, so only the set's own file tells their files apart.
std::vector<Row> okinawaRenamed()
{
    auto rows = okinawaList();
    rows[0].cityName = rows[1].cityName = "那覇新市";
    rows[1].zip = "9010159";
    return rows;
}

// Each file of one over the other three: every reader refuses the mix.
TEST(SetInfo, FilesOfTwoListsWithEqualCountsAreToldApart)
{
    TempDir b, c;
    ASSERT_IMPORTS(b, joinRows(okinawaList()));
    ASSERT_IMPORTS(c, joinRows(okinawaRenamed()));
    for (const auto& name : dataFileNames()) {
        SCOPED_TRACE(name);
        TempDir dir;
        for (const auto& n : dataFileNames())
            fs::copy_file(b / n, dir / n);
        fs::copy_file(b / kSetInfoFile, dir / kSetInfoFile);
        EXPECT_NO_THROW(CheckDataSet(dir.path())) << "a copied folder reads by the files' bytes";
        if (readFile(b / name) == readFile(c / name)) {
            EXPECT_EQ(name, kPrefectureFile) << "the same prefectures, nothing else the same";
            continue;
        }
        writeFile(dir / name, readFile(c / name));
        EXPECT_THROW(CheckDataSet(dir.path()), StoreError);
        EXPECT_THROW(ReadPrefecturesIn(dir.path()), StoreError);
        EXPECT_THROW(SearchTowns(dir.path(), { sj("那覇"), ReadPrefectures(dir / kPrefectureFile) }), StoreError);
        EXPECT_THROW(ReadDataSetInfo(dir.path()), StoreError);
        if (name == kTownFile || name == kZipIndexFile) {
            EXPECT_THROW(
                GetAddressesByZips(dir.path(), { "9000001", "9010159" }, [](std::size_t, const TArrayOfString&) {}),
                StoreError);
        }
    }
}

// A copied folder is read by its files' bytes once; the user's cache then
// notes them, and an edit in place still shows, as the set's own file lets
// the quick check see it for the folder an import wrote.
TEST(SetInfo, ACopiedFolderIsHashedOnceAndEditsStillShow)
{
    TempDir cache, b, c, dir;
    const ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
    ASSERT_IMPORTS(b, joinRows(okinawaList()));
    ASSERT_IMPORTS(c, joinRows(okinawaRenamed()));
    for (const char* member : storedetail::kDataSetMembers)
        if (fs::exists(b / member)) fs::copy_file(b / member, dir / member);
    const fs::path notes = VerifiedCopiesFile();
    ASSERT_EQ(notes, cache / "kivona" / "verified-files");

    // Files changed a moment ago are read, not noted: their times may not yet tell a change.
    EXPECT_NO_THROW(CheckDataSet(dir.path()));
    EXPECT_FALSE(fs::exists(notes));
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_NO_THROW(CheckDataSet(dir.path()));
    const storedetail::SetInfoRecord info = *CheckedSet(dir.path(), CheckedSet::All).info();
    for (const storedetail::MemberIdentity& m : info.members) {
        // The check reads the four files; the readings and names are read by the searches that use them.
        if (std::find(dataFileNames().begin(), dataFileNames().end(), m.name) == dataFileNames().end()) continue;
        struct stat st { };
        ASSERT_EQ(::stat((dir / m.name).c_str(), &st), 0);
        EXPECT_TRUE(VerifiedBefore(st, m.hash)) << m.name << " was not noted";
        EXPECT_FALSE(VerifiedBefore(st, m.hash ^ 1)) << m.name << ": a note holds for its hash only";
    }

    // The note is what the reader goes by: a file noted as right is not read again...
    const std::string bTowns = readFile(dir / kTownFile);
    writeFile(dir / kTownFile, readFile(c / kTownFile));
    ASSERT_EQ(bTowns.size(), readFile(dir / kTownFile).size());
    EXPECT_THROW(CheckDataSet(dir.path()), StoreError) << "an edit in place changes the change time";
    struct stat edited { };
    ASSERT_EQ(::stat((dir / kTownFile).c_str(), &edited), 0);
    const auto listed = std::find_if(info.members.begin(), info.members.end(),
        [](const storedetail::MemberIdentity& m) { return m.name == kTownFile; });
    ASSERT_NE(listed, info.members.end());
    // ...so a note forged for the edited file (one only the user can write) is believed.
    std::ofstream(notes, std::ios::app) << edited.st_dev << ' ' << edited.st_ino << ' ' << edited.st_size << ' '
                                        << std::hex << listed->hash << std::dec << ' ' << edited.st_mtim.tv_sec << ' '
                                        << edited.st_mtim.tv_nsec << ' ' << edited.st_ctim.tv_sec << ' '
                                        << edited.st_ctim.tv_nsec << '\n';
    EXPECT_NO_THROW(CheckDataSet(dir.path()));
    // A note file that is not the user's plain file, or not in the form, is no note.
    const std::string good = readFile(notes);
    for (const std::string& bad : { std::string("garbage\n") + good.substr(good.find('\n') + 1), std::string() }) {
        writeFile(notes, bad);
        EXPECT_THROW(CheckDataSet(dir.path()), StoreError);
    }
    fs::remove(notes);
    fs::create_symlink(cache / "elsewhere", notes);
    writeFile(cache / "elsewhere", good);
    EXPECT_THROW(CheckDataSet(dir.path()), StoreError) << "a link is not followed";
}

// An import of C over B killed before each rename, read by kivona-tool's
// readers: the answer is all B or all C, never a mix.
TEST(SetInfo, EveryKillPointOfAnEqualCountListEndsAsOneList)
{
    TempDir lists, b, c;
    ASSERT_IMPORTS(b, joinRows(okinawaList()));
    ASSERT_IMPORTS(c, joinRows(okinawaRenamed()));
    writeFile(lists / "c.csv", joinRows(okinawaRenamed()));
    auto answer = [](const fs::path& folder) {
        std::vector<std::string> lines = SearchTowns(folder, { sj("那覇"), ReadPrefecturesIn(folder) });
        GetAddressesByZips(folder, { "9000001", "9010159" }, [&](std::size_t, const TArrayOfString& addresses) {
            lines.insert(lines.end(), addresses.begin(), addresses.end());
        });
        return lines;
    };
    const auto answerB = answer(b.path());
    const auto answerC = answer(c.path());
    ASSERT_NE(answerB, answerC);
    for (const char* member : storedetail::kDataSetMembers) {
        SCOPED_TRACE(member);
        TempDir dir;
        ASSERT_IMPORTS(dir, joinRows(okinawaList()));
        ASSERT_TRUE(killedAtStep(SetStep::Rename, member, [&] { ImportKenAll(lists / "c.csv", dir.path()); }));
        EXPECT_EQ(answer(dir.path()), answerB) << "the reader repairs first";
    }
}

TEST(SetInfo, RecordsTheListsDateAndCounts)
{
    TempDir dir;
    writeFile(dir / "KEN_ALL.CSV", joinRows(smallList()));
    // 2026-11-28 12:00 in Japan, whatever the time zone of the test (±12 h).
    const struct timespec times[2] = { { 1795834800, 0 }, { 1795834800, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "KEN_ALL.CSV").c_str(), times, 0), 0);
    std::string reason;
    ASSERT_TRUE(ImportKenAll(dir / "KEN_ALL.CSV", dir.path(), &reason)) << reason;
    DataSetInfo info = ReadDataSetInfo(dir.path());
    EXPECT_EQ(info.prefectures, 2);
    EXPECT_EQ(info.cities, 4);
    EXPECT_EQ(info.towns, 8);
    EXPECT_EQ(info.importId.size(), 32u);
    ASSERT_TRUE(info.listDate);
    EXPECT_EQ(ListDateText(info), "2026年11月28日");

    // Told the date, as for a list taken out of an archive.
    ASSERT_TRUE(ImportKenAll(dir / "KEN_ALL.CSV", dir.path(), &reason, 1767182400)) << reason; // 2025-12-31 12:00 UTC
    const DataSetInfo again = ReadDataSetInfo(dir.path());
    EXPECT_EQ(ListDateText(again), "2025年12月31日");
    EXPECT_NE(again.importId, info.importId) << "every import has its own id";

    // A set made before the set's own file: the counts from the files, no date.
    fs::remove(dir / kSetInfoFile);
    info = ReadDataSetInfo(dir.path());
    EXPECT_FALSE(info.listDate);
    EXPECT_EQ(ListDateText(info), "日付不明");
    EXPECT_EQ(info.towns, 8);
    EXPECT_EQ(info.cities, 4);
    EXPECT_TRUE(info.importId.empty());
}

// A data file edited in place with its modification time put back is told
// by its change time, recorded once the file is in place.
TEST(SetInfo, EditInPlaceWithTheTimePutBackIsRefused)
{
    TempDir dir;
    ASSERT_IMPORTS(dir, joinRows(smallList()));
    const fs::path town = dir / kTownFile;
    struct stat st { };
    ASSERT_EQ(::stat(town.c_str(), &st), 0);
    std::string seconds = std::to_string(st.st_ctim.tv_sec);
    seconds.insert(0, 20 - seconds.size(), '0');
    std::string nanos = std::to_string(st.st_ctim.tv_nsec);
    nanos.insert(0, 9 - nanos.size(), '0');
    const std::string info = readFile(dir / kSetInfoFile);
    const std::string line = info.substr(info.find("file town.dat "), info.find('\n', info.find("file town.dat ")));
    EXPECT_NE(line.find(" c" + seconds + "." + nanos), std::string::npos) << line;
    EXPECT_NO_THROW(CheckDataSet(dir.path()));

    const int fd = ::open(town.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "X", 1, 30), 1);
    ::close(fd);
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, town.c_str(), times, 0), 0);
    try {
        CheckDataSet(dir.path());
        ADD_FAILURE() << "an edited town.dat was read";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("town.dat は dataset.info と別の取り込みのものです"), std::string::npos)
            << e.what();
    }
}

TEST(SetInfo, DamagedSetFileIsRefused)
{
    TempDir dir;
    ASSERT_IMPORTS(dir, joinRows(smallList()));
    for (const std::string& text : { std::string("kivona data set 1\n"), std::string("garbage"),
             std::string("kivona data set 1\nid x\nprefectures 2\ncities 4\ntowns 8\nfile town.dat 1 zz 1 1 1.1\n") }) {
        writeFile(dir / kSetInfoFile, text);
        try {
            CheckDataSet(dir.path());
            ADD_FAILURE() << "no error for " << text;
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find(kSetInfoFile), std::string::npos) << e.what();
        }
    }
}

// XXH64's published values, fed whole and a few bytes at a time.
TEST(Hash64, KnownValues)
{
    std::string longText;
    for (int i = 0; i < 3; ++i)
        longText += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
    const std::vector<std::pair<std::string, std::uint64_t>> cases { { "", 0xef46db3751d8e999ull },
        { "a", 0xd24ec4f1a98c6e5bull }, { "abc", 0x44bc2cf5ad770999ull }, { longText, 0x96b8be0a711b97f4ull } };
    for (const auto& [text, expected] : cases) {
        Hash64 whole;
        whole.update(text.data(), text.size());
        EXPECT_EQ(whole.digest(), expected) << text;
        Hash64 pieces;
        for (std::size_t i = 0; i < text.size(); i += 7)
            pieces.update(text.data() + i, std::min<std::size_t>(7, text.size() - i));
        EXPECT_EQ(pieces.digest(), expected) << text;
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
            writeDataFiles(dir.path(), beforeFiles);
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
    EXPECT_EQ(snapshotSet(out.path()), before);
    EXPECT_EQ(listFolder(out.path()), namesBefore);
    ::alarm(0);
}

} // namespace
