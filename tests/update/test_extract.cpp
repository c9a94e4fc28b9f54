/*
 * Tests how the list is taken out of LHA and ZIP archives: which member is chosen, where it lands,
 * what is refused and what remains afterwards. Most tests build an archive with the fixture
 * writers, run ExtractLzh into `out`, then compare both the list's content and the folder's full
 * listing, so a stray file fails the test as well. Variants sit in tables of cases that share one
 * folder, so each round first resets what the round before left. The last tests cover scratch
 * folders left by killed runs, unusable targets and recognition by content.
 */
#include "ArchiveFixtures.h"
#include "ExtractLzh.h"
#include "ListRows.h"
#include "TestFiles.h"

#include <archive_entry.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace kivonatest;

// Set by the build. The folder must hold ken_all.lzh and ken_all.zip, which several tests read and
// copy but do not change.
const fs::path realData = KIVONA_DATA_DIR;
// Size in bytes of the list once unpacked, the same from either archive.
constexpr std::uintmax_t realListSize = 12'371'402;

// Every file below `dir`, as relative names: shows what an extraction left.
std::vector<std::string> listing(const fs::path& dir)
{
    std::vector<std::string> names;
    // Folders are listed too, so an extraction into out/ seen from its parent gives "out" and
    // "out/KEN_ALL.CSV".
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(e.path(), dir).string());
    // Directory order is unspecified; sorting makes the result comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test its own temporary folder with an empty `out` inside. `tmp` must stay declared
// before `out`, which is initialised from it. Archives go beside `out`, not into it, so that
// listing(out) shows just what the extraction left.
class ExtractTest : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path out = tmp / "out";
    void SetUp() override { fs::create_directory(out); }
};

TEST_F(ExtractTest, RealLhaAndZipGiveTheSameList)
{
    // Both extractions produce the same file name, so the second needs its own folder or it would
    // replace the first result before the comparison.
    fs::create_directory(tmp / "z");
    const fs::path fromLzh = ExtractLzh(realData / "ken_all.lzh", out);
    const fs::path fromZip = ExtractLzh(realData / "ken_all.zip", tmp / "z");
    EXPECT_EQ(fromLzh, out / "KEN_ALL.CSV");
    EXPECT_EQ(fs::file_size(fromLzh), realListSize);
    EXPECT_EQ(fs::file_size(fromZip), realListSize);
    // Compared as a bool on purpose: EXPECT_EQ would print both lists of over 12 million bytes on
    // a mismatch.
    EXPECT_TRUE(readFile(fromLzh) == readFile(fromZip));
    EXPECT_EQ(listing(out), std::vector<std::string> { "KEN_ALL.CSV" });
}

TEST_F(ExtractTest, ReplacesAnOlderList)
{
    writeFile(out / "KEN_ALL.CSV", "old");
    writeZip(tmp / "a.zip", { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
    ExtractLzh(tmp / "a.zip", out);
    EXPECT_EQ(readFile(out / "KEN_ALL.CSV"), joinRows(threeTownList()));
}

// One archive to build and extract; `lha` selects writeLha over writeZip.
struct MemberCase {
    const char* label;
    bool lha;
    std::vector<FixtureMember> members;
};

// The list is found by its base name in any letter case, beside other members
// and whatever folder the archiver recorded.
TEST_F(ExtractTest, FindsTheListWhateverItsNameLooksLike)
{
    const std::string list = joinRows(threeTownList());
    const std::vector<MemberCase> cases = {
        { "zip lower case", false, { { "ken_all.csv", list } } },
        { "lha lower case", true, { { "ken_all.csv", list } } },
        { "zip mixed case in a folder after another member", false,
            { { "README.TXT", "x" }, { "data/Ken_All.Csv", list } } },
        { "lha with a DOS folder", true, { { "DATA\\KEN_ALL.CSV", list } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The name has no extension and is reused for both formats, so the format has to be told
        // from the content.
        const fs::path archive = tmp / "fixture";
        c.lha ? writeLha(archive, c.members) : writeZip(archive, c.members);
        // Every case holds the same list, so a file left by the case before would hide an
        // extraction that wrote nothing.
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
    const std::string list = joinRows(threeTownList());
    // This folder is not created, and it lies inside `tmp`, so a write that followed the absolute
    // name would show up in the listing below. The same goes for the parent names, which would
    // lead from `out` to tmp/KEN_ALL.CSV.
    const fs::path outside = tmp / "outside";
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
        const fs::path archive = tmp / "fixture";
        c.lha ? writeLha(archive, c.members) : writeZip(archive, c.members);
        fs::remove(out / "KEN_ALL.CSV");
        ExtractLzh(archive, out);
        EXPECT_EQ(readFile(out / "KEN_ALL.CSV"), list);
        // The archive is removed first so that the listing of the whole temporary folder holds
        // nothing but the extracted list and its folder.
        fs::remove(archive);
        EXPECT_EQ(listing(tmp.path()), (std::vector<std::string> { "out", "out/KEN_ALL.CSV" }));
    }
}

// A link called KEN_ALL.CSV is not the list, and is not followed.
TEST_F(ExtractTest, LinkMemberIsNotFollowed)
{
    writeFile(tmp / "victim", "keep");
    // For a link the second field is its target, here an existing file outside `out`. Following it
    // would either change "keep" or bring it in as the list.
    writeZip(tmp / "link.zip", { { "KEN_ALL.CSV", (tmp / "victim").string(), AE_IFLNK } });
    EXPECT_THROW(ExtractLzh(tmp / "link.zip", out), ExtractError);
    EXPECT_EQ(readFile(tmp / "victim"), "keep");
    EXPECT_TRUE(listing(out).empty());
}

// A link already lying in the folder under the list's name is replaced, not written through.
TEST_F(ExtractTest, LinkInTheFolderIsReplacedNotWrittenThrough)
{
    writeFile(tmp / "victim", "keep");
    fs::create_symlink(tmp / "victim", out / "KEN_ALL.CSV");
    writeZip(tmp / "a.zip", { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
    ExtractLzh(tmp / "a.zip", out);
    EXPECT_EQ(readFile(tmp / "victim"), "keep");
    // Reading the file alone can't tell a replaced link from one written through, since reading
    // follows links; hence this check and the one on the victim.
    EXPECT_FALSE(fs::is_symlink(out / "KEN_ALL.CSV"));
    EXPECT_EQ(readFile(out / "KEN_ALL.CSV"), joinRows(threeTownList()));
}

// A way to make one unusable archive. `make` is a plain function pointer, so the lambdas in the
// table can't capture anything and work only from the folder they are given.
struct BadArchive {
    const char* label;
    std::string (*make)(const fs::path& dir); // returns the archive to try
};

// Copies the first `keep` bytes of `from` to `to`. A `keep` beyond the end copies the whole file,
// so the count must be smaller than the source for a real cut.
std::string cut(const fs::path& from, std::size_t keep, const fs::path& to)
{
    writeFile(to, readFile(from).substr(0, keep));
    return to.string();
}

// Each one must fail with a message, leave the old list as it was and no
// temporary file behind.
TEST_F(ExtractTest, FailuresKeepTheOldList)
{
    // The cases go from no archive at all, through archives without a usable list, to ones whose
    // damage shows up only while reading. The halfway cuts keep 879'098 bytes of the LHA file and
    // 847'395 of the ZIP.
    const std::vector<BadArchive> cases = {
        { "missing file", [](const fs::path& d) { return (d / "nothing.lzh").string(); } },
        { "empty file",
            [](const fs::path& d) {
                writeFile(d / "e.lzh", "");
                return (d / "e.lzh").string();
            } },
        { "plain text",
            [](const fs::path& d) {
                // The content is a valid list, only not packed: the .lzh name alone must not make
                // it an archive.
                writeFile(d / "t.lzh", joinRows(threeTownList()));
                return (d / "t.lzh").string();
            } },
        { "folder",
            [](const fs::path& d) {
                fs::create_directory(d / "dir.lzh");
                return (d / "dir.lzh").string();
            } },
        { "zip without the list",
            [](const fs::path& d) {
                // Two near misses: the right base name with another extension, and the right
                // extension with another base name.
                writeZip(d / "n.zip", { { "KEN_ALL.TXT", "x" }, { "OTHER.CSV", joinRows(threeTownList()) } });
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
                // The start of the file stays intact, so the archive still opens and the error has
                // to come out of unpacking. Inverting 64 bytes guarantees that each of them
                // changes.
                std::string data = readFile(realData / "ken_all.lzh");
                for (std::size_t i = 800'000; i < 800'064; ++i)
                    data[i] = static_cast<char>(~data[i]);
                writeFile(d / "d.lzh", data);
                return (d / "d.lzh").string();
            } },
        { "stored lha with a wrong check sum",
            [](const fs::path& d) {
                writeLha(d / "s.lzh", { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
                std::string data = readFile(d / "s.lzh");
                // The last byte of the file is the end marker, so this is the ninth byte from the
                // end of the list. The data is stored unpacked, so all sizes still agree and only
                // the check sum reveals the change.
                data[data.size() - 10] ^= 1; // a byte of the list itself
                writeFile(d / "s.lzh", data);
                return (d / "s.lzh").string();
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The input gets a folder of its own for each case, which keeps names from clashing and
        // leaves `out` with nothing but the list.
        TempDir src;
        // Written anew each time, so a case that wrongly replaced the list doesn't spoil the next
        // one.
        writeFile(out / "KEN_ALL.CSV", "old list");
        const std::string archive = c.make(src.path());
        try {
            ExtractLzh(archive, out);
            // Records the failure without leaving the loop, so the checks on the old list still
            // run. An exception other than ExtractError is not caught here and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const ExtractError& e) {
            EXPECT_NE(std::string(e.what()), "");
        }
        EXPECT_EQ(readFile(out / "KEN_ALL.CSV"), "old list");
        EXPECT_EQ(listing(out), std::vector<std::string> { "KEN_ALL.CSV" });
    }
}

// One archive with several candidates. `expected` points at a string local to the test, which has
// to outlive the table.
struct ChoiceCase {
    const char* label;
    bool lha;
    std::vector<FixtureMember> members;
    const std::string* expected; // the list taken, or null when refused
};

// Several members named like the list: the one at the top level is taken,
// wherever it lies in the archive; without exactly one there, a single
// candidate is still taken and several are refused.
TEST_F(ExtractTest, ChoosesAmongSeveralListMembers)
{
    // The two lists must differ, since their content is the only sign of which member was taken.
    const std::string top = joinRows(threeTownList());
    const std::string old = joinRows(okinawaList());
    const std::vector<ChoiceCase> cases = {
        { "zip old/ before the top-level one", false, { { "old/KEN_ALL.CSV", old }, { "KEN_ALL.CSV", top } }, &top },
        { "zip top-level one first", false, { { "KEN_ALL.CSV", top }, { "old/KEN_ALL.CSV", old } }, &top },
        { "lha DOS folder before the top-level one", true, { { "OLD\\KEN_ALL.CSV", old }, { "ken_all.csv", top } },
            &top },
        { "zip ./ counts as the top level", false, { { "a/KEN_ALL.CSV", old }, { "./KEN_ALL.CSV", top } }, &top },
        { "zip two folders, none at the top", false, { { "a/KEN_ALL.CSV", top }, { "b/KEN_ALL.CSV", old } }, nullptr },
        { "zip two at the top in different case", false, { { "KEN_ALL.CSV", top }, { "ken_all.csv", old } }, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path archive = tmp / "fixture";
        c.lha ? writeLha(archive, c.members) : writeZip(archive, c.members);
        // The old content matches neither candidate, so a run that did nothing is noticed in the
        // accepted cases, and one that wrote something in the refused ones.
        writeFile(out / "KEN_ALL.CSV", "old list");
        if (c.expected) {
            ExtractLzh(archive, out);
            EXPECT_EQ(readFile(out / "KEN_ALL.CSV"), *c.expected);
        } else {
            try {
                ExtractLzh(archive, out);
                ADD_FAILURE() << "no error";
            } catch (const ExtractError& e) {
                // The message must state how many candidates were found; each refused case has
                // two.
                EXPECT_NE(std::string(e.what()).find("2 個"), std::string::npos) << e.what();
            }
            EXPECT_EQ(readFile(out / "KEN_ALL.CSV"), "old list");
        }
        EXPECT_EQ(listing(out), std::vector<std::string> { "KEN_ALL.CSV" });
    }
}

// One archive measured against a size limit. `cap` is what ExtractLzh receives as its third
// argument, which the other tests leave at its default.
struct SizeCase {
    const char* label;
    std::function<void(const fs::path&)> make;
    std::uint64_t cap;
    bool refused;
};

// A member beyond the cap is refused, whether its header says so or only its
// bytes do, with the old list untouched and nothing left; one at the cap passes.
TEST_F(ExtractTest, MemberBeyondTheCapIsRefused)
{
    // Small caps keep most cases quick: 300'000 bytes against 100'000 is refused, 100'000 against
    // 100'000 passes, so the limit is inclusive. The last case runs against kMaxListBytes itself,
    // one byte over.
    const std::vector<SizeCase> cases = {
        { "deflated zeros beyond the cap", [](const fs::path& f) { writeZipOfZeros(f, "KEN_ALL.CSV", 300'000); },
            100'000, true },
        { "exactly at the cap", [](const fs::path& f) { writeZipOfZeros(f, "KEN_ALL.CSV", 100'000); }, 100'000, false },
        { "lha header claiming less than it holds",
            [](const fs::path& f) {
                // The header claims 100 bytes, well under the cap, while 300'000 are stored. A
                // check of the declared size alone would let this through; the bytes have to be
                // counted as they come.
                writeLha(f, { { "KEN_ALL.CSV", std::string(300'000, 'x'), AE_IFREG, 100 } });
            },
            100'000, true },
        { "the real cap, a bomb one byte beyond it",
            [](const fs::path& f) { writeZipOfZeros(f, "KEN_ALL.CSV", kMaxListBytes + 1); }, kMaxListBytes, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path archive = tmp / "fixture";
        c.make(archive);
        writeFile(out / "KEN_ALL.CSV", "old list");
        if (c.refused) {
            try {
                ExtractLzh(archive, out, c.cap);
                ADD_FAILURE() << "no error";
            } catch (const ExtractError& e) {
                // The reason is checked too, since the LHA case is inconsistent and could also
                // fail for some other cause.
                EXPECT_NE(std::string(e.what()).find("大きすぎます"), std::string::npos) << e.what();
            }
            EXPECT_EQ(readFile(out / "KEN_ALL.CSV"), "old list");
        } else {
            ExtractLzh(archive, out, c.cap);
            // The cap equals the member's size in the accepted case, so this also shows that
            // nothing was cut off at the limit.
            EXPECT_EQ(fs::file_size(out / "KEN_ALL.CSV"), c.cap);
        }
        EXPECT_EQ(listing(out), std::vector<std::string> { "KEN_ALL.CSV" });
    }
}

// Special files are never read: a FIFO would block the reader, a device feed
// it endlessly.
TEST_F(ExtractTest, SpecialFilesAreNotArchives)
{
    // The FIFO has an archive's name and no writer, so an attempt to open it for plain reading
    // would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((tmp / "ken_all.lzh").c_str(), 0600), 0);
    for (const fs::path& special : { tmp / "ken_all.lzh", fs::path("/dev/zero") }) {
        SCOPED_TRACE(special.string());
        // Recognition and extraction are tried separately because each takes a path and must
        // refuse it by itself.
        EXPECT_FALSE(IsListArchive(special));
        try {
            ExtractLzh(special, out);
            ADD_FAILURE() << "no error";
        } catch (const ExtractError& e) {
            EXPECT_NE(std::string(e.what()).find("通常のファイルではありません"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(listing(out).empty());
}

// A killed run's scratch folder is removed by a later one; a fresh one (a run
// going on beside it) and anything not named as ours stay.
// The names in a folder, not below it.
std::vector<std::string> names(const fs::path& dir)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// A scratch folder whose run is gone goes at the next run, whatever its age; one
// whose run still holds its lock stays, and so do another user's and names
// that are not ours.
TEST_F(ExtractTest, StaleScratchFoldersAreRemoved)
{
    // Two hours back, to show that age doesn't decide: .kivona-list.fresh1 keeps its new time and
    // is still expected to go.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    // The first two fit the scratch pattern, a leading dot and six characters at the end. The
    // other two miss it by a longer ending and by the absent dot, and must stay.
    for (const char* name :
        { ".kivona-list.Ab12Cd", ".kivona-list.fresh1", ".kivona-list.toolongname", "kivona-list.Xy34Zw" })
        fs::create_directory(out / name);
    // Gives the stale folder content, so removing it takes more than deleting an empty folder. It
    // has to come before the times are set, because adding a file renews the folder's time.
    writeFile(out / ".kivona-list.Ab12Cd" / "KEN_ALL.CSV", "left by a killed run");
    for (const char* name : { ".kivona-list.Ab12Cd", ".kivona-list.toolongname", "kivona-list.Xy34Zw" })
        fs::last_write_time(out / name, old);
    // This file and the link below have fitting names but are not folders, so they must be left
    // alone. The link's target is itself stale and goes, yet the link stays in the listing,
    // dangling.
    writeFile(out / ".kivona-list.file00", "");
    fs::last_write_time(out / ".kivona-list.file00", old);
    fs::create_directory_symlink(out / ".kivona-list.Ab12Cd", out / ".kivona-list.link00");
    // Giving a folder to another user takes root, so this part is skipped otherwise. Root could
    // delete the folder, so its survival shows that the owner is checked and not merely that the
    // removal was denied.
    const bool root = ::geteuid() == 0;
    if (root) {
        fs::create_directory(out / ".kivona-list.other1");
        writeFile(out / ".kivona-list.other1" / "theirs", "x");
        ASSERT_EQ(::chown((out / ".kivona-list.other1").c_str(), 65534, 65534), 0);
    }
    // Lives until the end of the test and so counts as a running update throughout removeStale().
    const ScratchFolder running(out);
    writeFile(running.path() / "KEN_ALL.CSV", "a running update's list");

    ScratchFolder::removeStale(out);
    // Neither .kivona-list.Ab12Cd nor .kivona-list.fresh1 appears here: those two are the ones
    // removed. The running folder's name is known only at run time.
    std::vector<std::string> expected { ".kivona-list.file00", ".kivona-list.link00", ".kivona-list.toolongname",
        "kivona-list.Xy34Zw", running.path().filename().string() };
    if (root) expected.push_back(".kivona-list.other1");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(out), expected);
    EXPECT_EQ(readFile(running.path() / "KEN_ALL.CSV"), "a running update's list");
}

// The scratch of an archive import killed halfway, in the temporary folder,
// goes at the next import.
TEST_F(ExtractTest, ScratchOfAKilledImportGoesAtTheNextImport)
{
    writeZip(tmp / "a.zip", { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
    // TMPDIR is pointed at an empty folder before the fork, so the child's scratch and the later
    // import both use it and the counts below see nothing else.
    const fs::path temp = tmp / "temp";
    fs::create_directory(temp);
    ::setenv("TMPDIR", temp.c_str(), 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child kills itself while `scratch` is alive. SIGKILL can't be handled, so no destructor
    // runs and the folder stays behind, as after a real kill.
    if (child == 0) {
        const ScratchFolder scratch;
        ::raise(SIGKILL);
    }
    int status = 0;
    // Waiting makes sure the child is gone, and its hold on the scratch folder with it, before the
    // import looks for leftovers.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(names(temp).size(), 1u) << "the killed run left its scratch folder";
    std::string reason;
    EXPECT_TRUE(ImportListFile(tmp / "a.zip", out, &reason)) << reason;
    ::unsetenv("TMPDIR");
    // Covers both the killed run's folder and any that this import made for itself.
    EXPECT_TRUE(names(temp).empty());
}

TEST_F(ExtractTest, UnwritableFolderIsReported)
{
    writeZip(tmp / "a.zip", { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
    // Two unusable targets: a folder that doesn't exist and, below, a plain file in a folder's
    // place. Both must surface as ExtractError, and the file must stay empty.
    EXPECT_THROW(ExtractLzh(tmp / "a.zip", tmp / "no such folder"), ExtractError);
    writeFile(tmp / "plain", "");
    EXPECT_THROW(ExtractLzh(tmp / "a.zip", tmp / "plain"), ExtractError);
    EXPECT_EQ(readFile(tmp / "plain"), "");
}

TEST_F(ExtractTest, ArchivesAreRecognisedByContent)
{
    // The names mislead on purpose: real archives are called LIST.LZH and list.dat, while
    // ken_all.lzh is plain text. The answer has to come from the content.
    fs::copy_file(realData / "ken_all.lzh", tmp / "LIST.LZH");
    fs::copy_file(realData / "ken_all.zip", tmp / "list.dat");
    writeFile(tmp / "ken_all.lzh", joinRows(threeTownList()));
    writeFile(tmp / "empty.zip", "");
    EXPECT_TRUE(IsListArchive(tmp / "LIST.LZH"));
    EXPECT_TRUE(IsListArchive(tmp / "list.dat"));
    EXPECT_FALSE(IsListArchive(tmp / "ken_all.lzh"));
    // An empty file, a missing one and a folder all give false; an exception from any of them
    // would fail the test.
    EXPECT_FALSE(IsListArchive(tmp / "empty.zip"));
    EXPECT_FALSE(IsListArchive(tmp / "missing.zip"));
    EXPECT_FALSE(IsListArchive(tmp.path()));
}

} // namespace
