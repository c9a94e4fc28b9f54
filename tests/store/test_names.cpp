// Whole town names: a name longer than a record holds, and a name the list
// writes over several lines, kept beside the four data files and shown,
// looked up, searched and matched whole.
#include "StoreTestSupport.h"

#include "addresses/AddressMatch.h"
#include "files/DataSet.h"
#include "files/WholeNames.h"
#include "text/WrittenText.h"

using namespace kivonatest;
using namespace storetest;

namespace {

std::vector<std::string> utf8(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const auto& l : lines)
        out.push_back(Cp932ToUtf8(l));
    return out;
}

// A note over three lines (the middle one opens nothing, closes nothing), a
// note over two, a name longer than its field on one line, and plain towns
// around them; the codes as the list gives them, one per name.
std::vector<Row> splitList()
{
    std::vector<Row> rows {
        row("01224", "0660001", "北海道", "千歳市", "幸福"),
        row("01224", "0660005", "北海道", "千歳市", "協和（８８－２、２７１－１０、３４３－２、４０４－１、４２７－"),
        row("01224", "0660005", "北海道", "千歳市",
            "３、４３１－１２、４４３－６、６０８－２、６４１－８、８１４、８４２－"),
        row("01224", "0660005", "北海道", "千歳市", "５、１１３７－３、１３９２、１６５７、１７５２番地）"),
        row("01224", "0660006", "北海道", "千歳市", "大和（１～３丁目、"),
        row("01224", "0660006", "北海道", "千歳市", "５丁目）"),
        row("13113", "1506207", "東京都", "渋谷区",
            "桜丘町渋谷サクラステージＳＨＩＢＵＹＡサイドＳＨＩＢＵＹＡタワー（７階）"),
        row("13113", "1506290", "東京都", "渋谷区",
            "桜丘町渋谷サクラステージＳＨＩＢＵＹＡサイドＳＨＩＢＵＹＡタワー（地階・"),
        row("13113", "1506290", "東京都", "渋谷区", "階層不明）"),
        row("13113", "1500002", "東京都", "渋谷区", "渋谷"),
        row("13113", "1500031", "東京都", "渋谷区", "桜丘町"),
    };
    rows[1].townKana = "ｷｮｳﾜ(88-2､271-10､343-2､404-1､427-";
    rows[2].townKana = "3､431-12､443-6､608-2､641-8､814､842-";
    rows[3].townKana = "5､1137-3､1392､1657､1752ﾊﾞﾝﾁ)";
    return rows;
}

const std::string kKyowa
    = "協和（８８－２、２７１－１０、３４３－２、４０４－１、４２７－３、４３１－１２、４４３－６、"
      "６０８－２、６４１－８、８１４、８４２－５、１１３７－３、１３９２、１６５７、１７５２番地）";
const std::string kTower = "桜丘町渋谷サクラステージＳＨＩＢＵＹＡサイドＳＨＩＢＵＹＡタワー";

class WholeNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_IMPORTS(dir, joinRows(splitList()));
        prefs = ReadPrefecturesIn(dir.path());
        ASSERT_EQ(prefs.size(), 2u);
    }

    std::vector<std::string> rowNames(std::size_t pref)
    {
        std::vector<std::string> names;
        for (const auto& c : ReadCitiesIn(dir.path(), prefs.at(pref)))
            for (const auto& r : ReadTownRowsIn(dir.path(), c))
                names.push_back(Cp932ToUtf8(r.Name));
        return names;
    }

    std::vector<std::string> lookup(const char* code)
    {
        std::vector<std::string> out;
        GetAddressesByZips(dir.path(), { code }, [&](std::size_t, const TArrayOfString& a) { out = utf8(a); });
        return out;
    }

    TempDir dir;
    std::vector<TPrefectureRec> prefs;
};

TEST_F(WholeNames, TheFourFilesStayAsTheRecordsHaveThem)
{
    // The records keep the pieces, as the layout has them.
    const auto towns = rawRecords<TTownRec>(dir / kTownFile);
    ASSERT_EQ(towns.size(), 11u);
    EXPECT_EQ(towns[2].Name.view(),
        sj("協和（３、４３１－１２、４４３－６、６０８－２、６４１－８、８１４、８４２－").substr(0, 60));
    EXPECT_EQ(Cp932ToUtf8(towns[3].Name.view()), "５、１１３７－３、１３９２、１６５７、１７５２番地）");
    EXPECT_EQ(towns[6].Name.view(), sj(kTower + "（７階）").substr(0, 60));
    EXPECT_EQ(towns[8].Name.view(), sj(kTower + "（階層不明）").substr(0, 60));
}

TEST_F(WholeNames, ListsShowOneRowPerName)
{
    EXPECT_EQ(rowNames(0), (std::vector<std::string> { "幸福", kKyowa, "大和（１～３丁目、５丁目）" }));
    EXPECT_EQ(rowNames(1),
        (std::vector<std::string> { kTower + "（７階）", kTower + "（地階・階層不明）", "渋谷", "桜丘町" }));
    // A row stands for its records; its reading is whole.
    const auto rows = ReadTownRowsIn(dir.path(), ReadCitiesIn(dir.path(), prefs[0]).at(0));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].Rec.No, 1);
    EXPECT_EQ(rows[1].Records, 3);
    EXPECT_EQ(Cp932ToUtf8(rows[1].Kana),
        "ｷｮｳﾜ(88-2､271-10､343-2､404-1､427-3､431-12､443-6､608-2､641-8､814､842-5､1137-3､"
        "1392､1657､1752ﾊﾞﾝﾁ)");
    EXPECT_EQ(rows[2].Records, 2);
}

TEST_F(WholeNames, LookupGivesOneWholeAddress)
{
    EXPECT_EQ(lookup("0660005"), std::vector<std::string> { "北海道千歳市" + kKyowa });
    EXPECT_EQ(lookup("1506207"), std::vector<std::string> { "東京都渋谷区" + kTower + "（７階）" });
    EXPECT_EQ(lookup("1506290"), std::vector<std::string> { "東京都渋谷区" + kTower + "（地階・階層不明）" });
    EXPECT_EQ(lookup("0660001"), std::vector<std::string> { "北海道千歳市幸福" });
    // On an envelope: the floor kept, the note's numbers dropped.
    EXPECT_EQ(
        Cp932ToUtf8(CleanAddressText(sj("東京都渋谷区" + kTower + "（７階）"))), "東京都渋谷区" + kTower + "７階");
}

TEST_F(WholeNames, SearchFindsAndShowsTheWholeName)
{
    struct Case {
        const char* text;
        std::vector<std::string> hits;
    };
    const std::vector<Case> cases {
        // Text of a later line, and text across two lines, find the one town.
        { "１７５２番地", { "0660005,北海道千歳市" + kKyowa } },
        { "８４２－５", { "0660005,北海道千歳市" + kKyowa } },
        { "５丁目", { "0660006,北海道千歳市大和（１～３丁目、５丁目）" } },
        // Past the 60 bytes of a record.
        { "（７階）", { "1506207,東京都渋谷区" + kTower + "（７階）" } },
        { "階層不明", { "1506290,東京都渋谷区" + kTower + "（地階・階層不明）" } },
        { "サクラステージ",
            { "1506207,東京都渋谷区" + kTower + "（７階）", "1506290,東京都渋谷区" + kTower + "（地階・階層不明）" } },
        { "幸福", { "0660001,北海道千歳市幸福" } },
    };
    for (const auto& c : cases) {
        for (const bool loose : { false, true }) {
            SCOPED_TRACE(std::string(c.text) + (loose ? " loose" : ""));
            EXPECT_EQ(utf8(SearchTowns(dir.path(), { sj(c.text), prefs, loose })), c.hits);
            std::vector<std::string> handed;
            SearchTowns(dir.path(), { sj(c.text), prefs, loose },
                [&](std::string_view line) { handed.push_back(Cp932ToUtf8(line)); });
            EXPECT_EQ(handed, c.hits);
        }
    }
    // The reading of a later line reads a note, not a place.
    EXPECT_TRUE(SearchTowns(dir.path(), { sj("ばんち"), prefs, true }).empty());
}

TEST_F(WholeNames, MatcherReadsTheWholeName)
{
    const AddressIndex index(dir.path());
    // One floor, not all the tower's codes the cut names made alike.
    const AddressAnswer floor = index.match(sj("東京都渋谷区" + kTower + "７階"));
    ASSERT_EQ(floor.rows.size(), 1u);
    EXPECT_EQ(floor.rows[0].zip, 1506207);
    EXPECT_EQ(Cp932ToUtf8(floor.rows[0].address), "東京都渋谷区" + kTower + "７階");
    // A lot number the list writes across two lines of the note.
    const AddressAnswer lot = index.match(sj("北海道千歳市協和842-5"));
    ASSERT_EQ(lot.rows.size(), 1u);
    EXPECT_EQ(lot.rows[0].zip, 660005);
}

// A set made before the names file (or whose set file does not list it) is
// read from its records, as before; a names file of another import beside a
// set is reported, and a damaged one is an error, not a crash.
TEST_F(WholeNames, BelongToTheSet)
{
    const std::string own = readFile(dir / kWholeNamesFile);
    std::string other = own;
    other.back() = 'X';
    writeFile(dir / kWholeNamesFile, other);
    EXPECT_THROW(lookup("0660005"), StoreError);
    EXPECT_THROW(rowNames(0), StoreError);
    EXPECT_THROW(SearchTowns(dir.path(), { sj("幸福"), prefs }), StoreError);
    writeFile(dir / kWholeNamesFile, own);
    EXPECT_EQ(lookup("0660005").size(), 1u);

    std::string info = readFile(dir / kSetInfoFile);
    info.erase(
        info.find("file names.dat"), info.find('\n', info.find("file names.dat")) - info.find("file names.dat") + 1);
    writeFile(dir / kSetInfoFile, info);
    writeFile(dir / kWholeNamesFile, other);
    EXPECT_EQ(lookup("0660005").size(), 3u) << "the records, as an older set has them";
    EXPECT_EQ(rowNames(0).size(), 6u);
}

// Asked in any order, near the last record asked or far from it, every
// record finds the name it is part of.
TEST(WholeNameTable, AnyOrderFindsTheSameNames)
{
    // Names of 1 to 3 records starting every 10th record, a gap after each.
    WholeNamesWriter writer;
    for (int i = 0; i < 40; ++i)
        writer.add(10 * i, 1 + i % 3, "n" + std::to_string(i), "");
    TempDir dir;
    writeFile(dir / "names.dat", writer.bytes());
    const auto expected = [](std::int32_t no) -> std::optional<std::string> {
        if (no < 0 || no >= 400 || no % 10 >= 1 + (no / 10) % 3) return std::nullopt;
        return "n" + std::to_string(no / 10);
    };
    std::vector<std::int32_t> rising;
    for (std::int32_t no = -2; no < 405; ++no)
        rising.push_back(no);
    std::vector<std::int32_t> falling(rising.rbegin(), rising.rend());
    std::vector<std::int32_t> jumping;
    for (std::size_t k = 0; k < rising.size(); ++k)
        jumping.push_back(rising[(k * 97) % rising.size()]);
    for (const auto& [name, order] :
        { std::pair { "rising", rising }, { "falling", falling }, { "jumping", jumping } }) {
        SCOPED_TRACE(name);
        const WholeNameTable table(storedetail::File(dir / "names.dat", storedetail::File::Kind::DataFile));
        for (const std::int32_t no : order) {
            const auto found = table.at(no);
            ASSERT_EQ(found ? std::optional<std::string>(found->name) : std::nullopt, expected(no)) << no;
            if (found) {
                EXPECT_EQ(found->first, no - no % 10) << no;
            }
        }
    }
}

TEST(WholeNameTable, DamagedFilesAreErrors)
{
    WholeNamesWriter writer;
    writer.add(3, 2, sj("大和（１～３丁目、５丁目）"), "");
    writer.add(9, 1, std::string(70, 'x'), "");
    const std::string good = writer.bytes();
    TempDir dir;
    const auto tableOf = [&](const std::string& bytes) {
        writeFile(dir / "names.dat", bytes);
        return WholeNameTable(storedetail::File(dir / "names.dat", storedetail::File::Kind::DataFile));
    };
    const WholeNameTable table = tableOf(good);
    EXPECT_FALSE(table.at(2));
    ASSERT_TRUE(table.at(3));
    EXPECT_EQ(table.at(4)->first, 3);
    EXPECT_FALSE(table.at(5));
    EXPECT_EQ(table.at(9)->name.size(), 70u);
    EXPECT_EQ(table.at(3)->records, 2) << "asked again, out of order";

    std::string overlapping = good;
    WholeNamesWriter second;
    second.add(4, 1, "y", "");
    overlapping += second.bytes().substr(4);
    for (const std::string& bad :
        { std::string("KVRD"), good.substr(0, good.size() - 1), good.substr(0, 9), overlapping }) {
        EXPECT_THROW(tableOf(bad), StoreError);
    }
}

} // namespace
