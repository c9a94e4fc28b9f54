#include "ProfileFile.h"
#include "TestFiles.h"
#include "U_EOrpex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace kivonatest;

class ProfileTest : public ::testing::Test {
protected:
    // The settings routines of the folder under test.
    std::string ReadZipFileURL() const { return ::ReadZipFileURL(dir.path()); }
    void WriteZipFileURL(std::string_view url) const { ::WriteZipFileURL(dir.path(), url); }
    fs::path SettingsPath() const { return ::SettingsPath(dir.path()); }
    TempDir dir;
    fs::path ini = dir / "kivona.ini";
};

TEST_F(ProfileTest, MissingFileGivesAnEmptyAddress)
{
    EXPECT_EQ(ReadZipFileURL(), "");
    EXPECT_EQ(SettingsPath(), ini);
}

TEST_F(ProfileTest, NewFileIsAProfileInCodePage932)
{
    const std::string url = sj("http://例え.jp/郵便/ken_all.lzh");
    WriteZipFileURL(url);
    EXPECT_EQ(readFile(ini), sj("[郵便番号データ]\r\nURL=") + url + "\r\n");
    EXPECT_EQ(ReadZipFileURL(), url);
    WriteZipFileURL("");
    EXPECT_EQ(ReadZipFileURL(), "");
    EXPECT_EQ(readFile(ini), sj("[郵便番号データ]\r\nURL=\r\n"));
}

struct EditCase {
    const char* label;
    const char* before; // UTF-8, converted to code page 932
    const char* after;
};

// Writing changes the one value; every other byte of a hand-edited file stays.
TEST_F(ProfileTest, WritingKeepsEverythingElse)
{
    const std::vector<EditCase> cases = {
        { "key replaced, comments and other sections kept, LF endings",
            "; written by hand\n[他の設定]\nURL=http://other/\n\n[郵便番号データ]\n; 配布元\nURL = "
            "http://old/a.lzh\nName=x\n",
            "; written by hand\n[他の設定]\nURL=http://other/\n\n[郵便番号データ]\n; 配布元\nURL = "
            "http://new/b.lzh\nName=x\n" },
        { "key in lower case, CR LF, no final line break", "[郵便番号データ]\r\nurl=old\r\nX=1",
            "[郵便番号データ]\r\nurl=http://new/b.lzh\r\nX=1" },
        { "key added at the end of its section, before the blank line",
            "[郵便番号データ]\r\nOther=1\r\n\r\n[次]\r\nA=b\r\n",
            "[郵便番号データ]\r\nOther=1\r\nURL=http://new/b.lzh\r\n\r\n[次]\r\nA=b\r\n" },
        { "key added after a last line without a line break", "[郵便番号データ]\nOther=1",
            "[郵便番号データ]\nOther=1\nURL=http://new/b.lzh\n" },
        { "section added, the file's LF endings followed", "[他]\nA=1",
            "[他]\nA=1\n[郵便番号データ]\nURL=http://new/b.lzh\n" },
        { "key added after a last line ending in a lone CR", "[郵便番号データ]\r\nOther=1\r",
            "[郵便番号データ]\r\nOther=1\rURL=http://new/b.lzh\r\n" },
        { "lone CR line endings throughout", "[郵便番号データ]\rURL=old\r[他]\rA=1\r",
            "[郵便番号データ]\rURL=http://new/b.lzh\r[他]\rA=1\r" },
        { "section added after a last line ending in a lone CR", "[他]\r\nA=1\r",
            "[他]\r\nA=1\r[郵便番号データ]\r\nURL=http://new/b.lzh\r\n" },
        { "only the first section of that name is read and written",
            "[郵便番号データ]\nURL=first\n[郵便番号データ]\nURL=second\n",
            "[郵便番号データ]\nURL=http://new/b.lzh\n[郵便番号データ]\nURL=second\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(ini, sj(c.before));
        WriteZipFileURL("http://new/b.lzh");
        EXPECT_EQ(readFile(ini), sj(c.after));
        EXPECT_EQ(ReadZipFileURL(), "http://new/b.lzh");
    }
}

struct ReadCase {
    const char* label;
    const char* file;
    const char* url;
};

// Every further save changes the value in place and never glues a new line
// on, whatever the last line ended in.
TEST_F(ProfileTest, RepeatedSavesKeepOneKey)
{
    for (const char* start : { "[郵便番号データ]\r\nOther=1\r", "[郵便番号データ]\nOther=1", "" }) {
        SCOPED_TRACE(start);
        writeFile(ini, sj(start));
        WriteZipFileURL("http://a/1.lzh");
        const std::string once = readFile(ini);
        WriteZipFileURL("http://b/2.lzh");
        WriteZipFileURL("http://a/1.lzh");
        EXPECT_EQ(readFile(ini), once);
        EXPECT_EQ(ReadZipFileURL(), "http://a/1.lzh");
    }
}

// Reading a value and writing it back leaves the file byte for byte as it was;
// a value with its own blanks or quotes reads back as written.
TEST_F(ProfileTest, ValuesRoundTrip)
{
    const std::vector<ReadCase> stored = {
        { "blanks around the value", "[郵便番号データ]\r\nURL =   http://a/  \r\n", "http://a/" },
        { "single quotes", "[郵便番号データ]\r\nURL='http://a/'\r\n", "http://a/" },
        { "blanks inside quotes", "[郵便番号データ]\r\nURL=\"  http://a/ \"\r\n", "  http://a/ " },
    };
    for (const auto& c : stored) {
        SCOPED_TRACE(c.label);
        writeFile(ini, sj(c.file));
        const std::string value = ReadZipFileURL();
        EXPECT_EQ(value, c.url);
        WriteZipFileURL(value);
        WriteZipFileURL(ReadZipFileURL());
        EXPECT_EQ(readFile(ini), sj(c.file));
    }
    for (const char* value : { "  http://a/", "http://a/\t", "\"http://a/\"", "'x'", "\"", "a b" }) {
        SCOPED_TRACE(value);
        fs::remove(ini);
        WriteZipFileURL(value);
        const std::string once = readFile(ini);
        EXPECT_EQ(ReadZipFileURL(), value);
        WriteZipFileURL(ReadZipFileURL());
        EXPECT_EQ(readFile(ini), once);
    }
}

struct EncodingCase {
    const char* label;
    std::string before; // bytes as saved by an editor
    std::string after;
};

// A file saved in UTF-8 (as Linux editors do) is read in UTF-8, and written
// back in UTF-8 with its byte-order mark, if any, and nothing else changed.
TEST_F(ProfileTest, Utf8FileStaysUtf8)
{
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<EncodingCase> cases = {
        { "without a byte-order mark", "; 手で書いた設定\n[郵便番号データ]\nURL=http://旧.jp/a.lzh\n[他]\nA=1\n",
            "; 手で書いた設定\n[郵便番号データ]\nURL=http://新.jp/ken_all.zip\n[他]\nA=1\n" },
        { "with a byte-order mark", bom + "[郵便番号データ]\r\nURL=http://旧.jp/a.lzh\r\n",
            bom + "[郵便番号データ]\r\nURL=http://新.jp/ken_all.zip\r\n" },
        { "with a byte-order mark and ASCII only", bom + "[Other]\r\nA=1\r\n",
            bom + "[Other]\r\nA=1\r\n[郵便番号データ]\r\nURL=http://新.jp/ken_all.zip\r\n" },
        { "section missing", "; コメント\n", "; コメント\n[郵便番号データ]\nURL=http://新.jp/ken_all.zip\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(ini, c.before);
        if (c.before.find("URL=") != std::string::npos) {
            EXPECT_EQ(ReadZipFileURL(), sj("http://旧.jp/a.lzh"));
            WriteZipFileURL(ReadZipFileURL());
            EXPECT_EQ(readFile(ini), c.before);
        } else {
            EXPECT_EQ(ReadZipFileURL(), "");
        }
        WriteZipFileURL(sj("http://新.jp/ken_all.zip"));
        EXPECT_EQ(readFile(ini), c.after);
        EXPECT_EQ(ReadZipFileURL(), sj("http://新.jp/ken_all.zip"));
    }
}

TEST_F(ProfileTest, ReadingAHandEditedFile)
{
    const std::vector<ReadCase> cases = {
        { "blanks around the value", "[郵便番号データ]\r\n  URL =  http://a/b.lzh  \r\n", "http://a/b.lzh" },
        { "quoted value", "[郵便番号データ]\nURL=\"http://a/b c.lzh\"\n", "http://a/b c.lzh" },
        { "blanks around the section name", "[ 郵便番号データ ]\nURL=http://a/\n", "http://a/" },
        { "same key in another section", "[他]\nURL=http://wrong/\n[郵便番号データ]\nX=1\n", "" },
        { "commented out", "[郵便番号データ]\n;URL=http://wrong/\n", "" },
        { "after the section ends", "[郵便番号データ]\n[他]\nURL=http://wrong/\n", "" },
        { "a name whose second byte looks like a letter", "[郵便番号ェータ]\nURL=http://wrong/\n", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(ini, sj(c.file));
        EXPECT_EQ(ReadZipFileURL(), sj(c.url));
    }
}

TEST_F(ProfileTest, LongValueIsReadUpTo2047Bytes)
{
    const std::string url = "http://a/" + std::string(3000, 'x');
    WriteZipFileURL(url);
    EXPECT_EQ(ReadZipFileURL(), url.substr(0, 2047));
}

// Paths that even root cannot write: a folder under the name, a parent that is a file.
TEST_F(ProfileTest, UnwritableSettingsThrowAndChangeNothing)
{
    fs::create_directory(ini);
    EXPECT_THROW(WriteZipFileURL("http://x/"), SettingsError);
    EXPECT_TRUE(fs::is_directory(ini));
    EXPECT_EQ(ReadZipFileURL(), "");

    fs::remove(ini);
    writeFile(dir / "file", "");
    EXPECT_THROW(WriteProfileString(dir / "file" / "kivona.ini", "S", "URL", "x"), SettingsError);
    EXPECT_EQ(readFile(dir / "file"), "");

    // A line break would add lines to the file.
    writeFile(ini, sj("[郵便番号データ]\r\nURL=old\r\n"));
    EXPECT_THROW(WriteZipFileURL("http://x/\r\n[郵便番号データ]"), SettingsError);
    EXPECT_EQ(readFile(ini), sj("[郵便番号データ]\r\nURL=old\r\n"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2); // no temporary left
}

// Not a settings file: a FIFO (which would block a reader) or megabytes of
// text. Reading gives the default, writing refuses and leaves it as it is.
TEST_F(ProfileTest, SpecialOrHugeFileIsNotReadNorReplaced)
{
    ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0);
    EXPECT_EQ(ReadZipFileURL(), "");
    EXPECT_THROW(WriteZipFileURL("http://x/"), SettingsError);
    EXPECT_TRUE(fs::is_fifo(ini));
    fs::remove(ini);

    const std::string huge = sj("[郵便番号データ]\r\nURL=http://old/\r\n") + std::string(2 << 20, ';');
    writeFile(ini, huge);
    EXPECT_EQ(ReadZipFileURL(), "");
    EXPECT_THROW(WriteZipFileURL("http://x/"), SettingsError);
    EXPECT_EQ(readFile(ini), huge);
}

// A code page 932 file whose only non-ASCII bytes are half-width katakana is
// valid UTF-8 too; it stays code page 932, and the new section is written so.
TEST_F(ProfileTest, HalfWidthKatakanaFileStaysCodePage932)
{
    const std::string katakanaOnly = "[Other]\r\nName=" + sj("ﾃｽ") + "\r\n";
    for (const std::string& file : { katakanaOnly, katakanaOnly + sj("[郵便番号データ]\r\nURL=http://old/\r\n") }) {
        writeFile(ini, file);
        WriteZipFileURL("http://new/");
        EXPECT_EQ(readFile(ini), katakanaOnly + sj("[郵便番号データ]\r\nURL=http://new/\r\n"));
        EXPECT_EQ(ReadZipFileURL(), "http://new/");
    }
}

// A link named kivona.ini: the file it points to is rewritten, the link stays.
TEST_F(ProfileTest, LinkAtTheNameWritesItsTarget)
{
    TempDir elsewhere;
    writeFile(elsewhere / "shared.ini", sj("[郵便番号データ]\r\nURL=http://old/\r\n"));
    fs::create_symlink(elsewhere / "shared.ini", ini);
    WriteZipFileURL("http://new/");
    EXPECT_TRUE(fs::is_symlink(ini));
    EXPECT_EQ(readFile(elsewhere / "shared.ini"), sj("[郵便番号データ]\r\nURL=http://new/\r\n"));
    EXPECT_EQ(ReadZipFileURL(), "http://new/");
}

// A link another user planted in a user's folder is not followed by root (or
// anyone else): the file it points at stays as it was. A link of the running
// user's own, or one in a folder root owns, still is.
TEST_F(ProfileTest, LinkOfAnotherUserIsNotFollowed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    TempDir elsewhere;
    const std::string target = sj("[郵便番号データ]\r\nURL=http://old/\r\n");
    writeFile(elsewhere / "root.ini", target);
    fs::create_symlink(elsewhere / "root.ini", ini);
    ASSERT_EQ(::lchown(ini.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    try {
        WriteZipFileURL("http://new/");
        ADD_FAILURE() << "another user's link was followed";
    } catch (const SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("別のユーザーのシンボリックリンク"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(elsewhere / "root.ini"), target);
    EXPECT_TRUE(fs::is_symlink(ini));

    // In a folder of root's, the link is root's own choice.
    ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
    WriteZipFileURL("http://new/");
    EXPECT_EQ(readFile(elsewhere / "root.ini"), sj("[郵便番号データ]\r\nURL=http://new/\r\n"));
}

// A read-only kivona.ini is the user's word, for root too: refused and kept.
TEST_F(ProfileTest, ReadOnlyFileIsRefusedAndKept)
{
    const std::string text = sj("[郵便番号データ]\r\nURL=http://old/\r\n");
    writeFile(ini, text);
    fs::permissions(ini, fs::perms(0444));
    try {
        WriteZipFileURL("http://new/");
        FAIL() << "no error";
    } catch (const SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("読み取り専用"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(ini), text);
    EXPECT_EQ(fs::status(ini).permissions() & fs::perms::all, fs::perms(0444));
}

// Two writers at once, each setting its own key many times: neither update is lost.
TEST_F(ProfileTest, TwoWritersAtOnceLoseNothing)
{
    constexpr int kRounds = 200;
    std::vector<pid_t> children;
    for (const char* key : { "A", "B" }) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i <= kRounds; ++i)
                WriteProfileString(ini, "S", key, std::to_string(i));
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(ReadProfileString(ini, "S", "A", "-"), std::to_string(kRounds));
    EXPECT_EQ(ReadProfileString(ini, "S", "B", "-"), std::to_string(kRounds));
}

} // namespace

// The loose box's key is a yes-or-no value, whatever spelling a hand gave it.
TEST_F(ProfileTest, LooseSeekIsReadAsABoolean)
{
    const struct {
        const char* line; // under [FreeTextSearch]; nullptr: no file at all
        bool on;
    } cases[] = {
        { nullptr, false },
        { "Loose=1", true },
        { "Loose=0", false },
        { "loose = TRUE", true },
        { "Loose=yes", true },
        { "Loose=On", true },
        { "Loose=false", false },
        { "Loose=off", false },
        { "Loose=", false },
        { "Loose=2", false },
        { "Loose=\"1\"", true },
        { "Other=1", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "no file");
        fs::remove(ini);
        if (c.line) writeFile(ini, std::string("[FreeTextSearch]\r\n") + c.line + "\r\n");
        EXPECT_EQ(ReadLooseSeek(dir.path()), c.on);
    }
    fs::remove(ini);
    WriteLooseSeek(dir.path(), true);
    EXPECT_EQ(readFile(ini), "[FreeTextSearch]\r\nLoose=1\r\n");
    EXPECT_TRUE(ReadLooseSeek(dir.path()));
    WriteLooseSeek(dir.path(), false);
    EXPECT_EQ(readFile(ini), "[FreeTextSearch]\r\nLoose=0\r\n");
    EXPECT_FALSE(ReadLooseSeek(dir.path()));
}
