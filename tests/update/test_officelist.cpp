// The office list taken out of an archive by its content, and ImportListFile
// telling the two lists apart, loose or in an archive.
#include "ArchiveFixtures.h"
#include "ExtractLzh.h"
#include "ListRows.h"
#include "TestFiles.h"
#include "U_EOrpex.h"
#include "offices/OfficeList.h"

#include <gtest/gtest.h>

#include <map>

namespace fs = std::filesystem;
using namespace kivonatest;

namespace {

std::map<std::string, std::string> filesIn(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) files[e.path().filename().string()] = readFile(e.path());
    return files;
}

class OfficeArchive : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path data = tmp / "data";
    const std::string offices = joinOfficeRows(smallOfficeList());
    void SetUp() override { fs::create_directory(data); }
};

// The office list is the member whose first line has 13 fields, whatever its
// name, beside members that are not lists.
TEST_F(OfficeArchive, FoundByContentNotByName)
{
    struct Case {
        const char* label;
        bool lha;
        std::vector<FixtureMember> members;
    };
    const Case cases[] = {
        { "zip as distributed", false, { { "JIGYOSYO.CSV", offices } } },
        { "lha", true, { { "JIGYOSYO.CSV", offices } } },
        { "another name beside a readme", false,
            { { "README.TXT", "a,b,c\r\n" }, { "data/offices-2026.txt", offices } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path archive = tmp / "fixture";
        c.lha ? writeLha(archive, c.members) : writeZip(archive, c.members);
        const fs::path out = tmp / "out";
        fs::create_directory(out);
        EXPECT_EQ(ExtractOfficeList(archive, out), out / "JIGYOSYO.CSV");
        EXPECT_EQ(readFile(out / "JIGYOSYO.CSV"), offices);
        EXPECT_EQ(filesIn(out).size(), 1u);
        fs::remove_all(out);
    }
}

TEST_F(OfficeArchive, RefusedWhenNoneOrSeveralOrTooLarge)
{
    const struct {
        const char* label;
        std::vector<FixtureMember> members;
        std::uint64_t cap;
        const char* says;
    } cases[] = {
        { "national list only", { { "KEN_ALL.CSV", joinRows(smallList()) } }, kMaxListBytes,
            "事業所の一覧 がありません" },
        { "two office lists", { { "a/JIGYOSYO.CSV", offices }, { "b/JIGYOSYO.CSV", offices } }, kMaxListBytes, "2 個" },
        { "beyond the cap", { { "JIGYOSYO.CSV", offices } }, 100, "大きすぎます" },
        { "a link", { { "JIGYOSYO.CSV", "/etc/passwd", 0120000 } }, kMaxListBytes, "がありません" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeZip(tmp / "a.zip", c.members);
        const fs::path out = tmp / "out";
        fs::create_directory(out);
        try {
            ExtractOfficeList(tmp / "a.zip", out, c.cap);
            ADD_FAILURE() << "no error";
        } catch (const ExtractError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_TRUE(filesIn(out).empty()) << "nothing half written";
        fs::remove_all(out);
    }
}

// ImportListFile: each list into its own files, by content, loose or archived;
// the national list's path is the one it always was.
TEST_F(OfficeArchive, ImportListFileTellsTheListsApart)
{
    writeFile(tmp / "KEN_ALL.CSV", joinRows(smallList()));
    std::string reason;
    ASSERT_TRUE(ImportListFile(tmp / "KEN_ALL.CSV", data, &reason)) << reason;
    const auto national = filesIn(data);
    ASSERT_EQ(national.size(), 7u); // the four data files, the full readings, the whole names and the set's own file

    writeFile(tmp / "offices.txt", offices);
    writeZip(tmp / "jigyosyo.zip", { { "JIGYOSYO.CSV", offices } });
    writeZip(tmp / "both.zip", { { "KEN_ALL.CSV", joinRows(smallList()) }, { "JIGYOSYO.CSV", offices } });
    for (const char* input : { "offices.txt", "jigyosyo.zip" }) {
        SCOPED_TRACE(input);
        for (const char* name : kOfficeFiles)
            fs::remove(data / name);
        ASSERT_TRUE(ImportListFile(tmp / input, data, &reason)) << reason;
        EXPECT_EQ(CheckOfficeSet(data).offices, 5);
        for (const auto& [name, bytes] : national)
            EXPECT_EQ(readFile(data / name), bytes) << name;
    }
    // An archive holding both lists imports both, and says so.
    auto fewer = smallOfficeList();
    fewer.pop_back();
    writeZip(
        tmp / "both.zip", { { "KEN_ALL.CSV", joinRows(okinawaList()) }, { "JIGYOSYO.CSV", joinOfficeRows(fewer) } });
    std::string note;
    ASSERT_TRUE(ImportListFile(tmp / "both.zip", data, &reason, &note)) << reason;
    EXPECT_EQ(filesIn(data).size(), 9u);
    EXPECT_EQ(CheckOfficeSet(data).offices, 4);
    EXPECT_EQ(ReadDataSetInfo(data).towns, 1);
    EXPECT_EQ(note, "全国の一覧と事業所の一覧（事業所 4 件）を取り込みました。");
    // Each all or nothing: a broken office list leaves the offices as they
    // were, and the reason says the national set is new.
    writeZip(tmp / "both.zip",
        { { "KEN_ALL.CSV", joinRows(smallList()) },
            { "JIGYOSYO.CSV", offices + "13101,x,x,x,x,x,x,x,x,x,x,x,x\r\n" } });
    const auto fewerOffices = filesIn(data);
    EXPECT_FALSE(ImportListFile(tmp / "both.zip", data, &reason));
    EXPECT_NE(reason.find("全国の一覧は取り込みましたが、事業所の一覧は取り込めませんでした"), std::string::npos)
        << reason;
    EXPECT_EQ(ReadDataSetInfo(data).towns, 8);
    EXPECT_EQ(CheckOfficeSet(data).offices, 4);
    for (const char* name : kOfficeFiles)
        EXPECT_EQ(readFile(data / name), fewerOffices.at(name)) << name;
    const auto withOffices = filesIn(data);

    // Judged by names and sizes first, within a bound: an archive of many
    // small members is refused at once, whatever they hold.
    std::vector<FixtureMember> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back({ "m" + std::to_string(i) + ".txt", "x" });
    writeZip(tmp / "many.zip", many);
    EXPECT_FALSE(ImportListFile(tmp / "many.zip", data, &reason));
    EXPECT_NE(reason.find("256 個を超えるファイルがあります"), std::string::npos) << reason;
    EXPECT_EQ(filesIn(data), withOffices);

    writeZip(tmp / "neither.zip", { { "README.TXT", "hello\r\n" } });
    EXPECT_FALSE(ImportListFile(tmp / "neither.zip", data, &reason));
    EXPECT_NE(reason.find("KEN_ALL.CSV も事業所の一覧 (JIGYOSYO.CSV) もありません"), std::string::npos) << reason;
    EXPECT_EQ(filesIn(data), withOffices);

    // A broken office list is the office importer's to refuse, with its line.
    writeFile(tmp / "bad.txt", offices + "13101,x\r\n");
    EXPECT_FALSE(ImportListFile(tmp / "bad.txt", data, &reason));
    EXPECT_NE(reason.find("6 行目"), std::string::npos) << reason;
    EXPECT_EQ(filesIn(data), withOffices);
}

} // namespace
