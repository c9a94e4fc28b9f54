// What an update changed against the set it replaced.
#include "StoreTestSupport.h"

#include "lists/DataSetChanges.h"

using namespace kivonatest;
using namespace storetest;

namespace {

// The set before the update: five towns, four codes, three cities and two prefectures. Code
// 001-0010 has two towns, so a town can go while its code stays. The tests change rows by index,
// so the order here matters to them.
std::vector<Row> oldList()
{
    return {
        row("01101", "0600000", "北海道", "札幌市中央区", "以下に掲載がない場合"),
        row("01101", "0640941", "北海道", "札幌市中央区", "旭ケ丘"),
        row("01102", "0010010", "北海道", "札幌市北区", "北十条西"),
        row("01102", "0010010", "北海道", "札幌市北区", "北十一条西"),
        row("13101", "1000001", "東京都", "千代田区", "千代田"),
    };
}

// Imports the rows into a folder of its own and reads the summary back, so the comparisons work on
// what an import stores and not on the rows themselves.
DataSetSummary summaryOf(const std::vector<Row>& rows)
{
    TempDir dir;
    // An EXPECT, because the fatal ASSERT macros can only be used in functions that return
    // nothing.
    EXPECT_TRUE(importText(dir, joinRows(rows)));
    return SummarizeDataSet(dir.path());
}

TEST(DataSetChanges, CodesAddedRemovedAndTownsRenamed)
{
    std::vector<Row> rows = oldList();
    rows[1].town = "旭が丘"; // renamed under its code
    rows.erase(rows.begin() + 4); // 100-0001 gone
    rows.push_back(row("13101", "1000005", "東京都", "千代田区", "丸の内")); // new code
    // One town goes and one comes within the same city, so all three counts stay equal and the
    // text below has no line about them.
    const DataSetChanges c = CompareDataSets(summaryOf(oldList()), summaryOf(rows));
    ASSERT_TRUE(c.comparable);
    ASSERT_EQ(c.added.size(), 1u);
    EXPECT_EQ(c.added[0].zip, 1000005);
    EXPECT_EQ(Cp932ToUtf8(c.added[0].address), "東京都千代田区丸の内");
    ASSERT_EQ(c.removed.size(), 1u);
    EXPECT_EQ(c.removed[0].zip, 1000001);
    ASSERT_EQ(c.renamed.size(), 1u);
    // Codes are held as numbers and lose their leading zeros: 0640941 is 640941 here, and the
    // description writes it again as 064-0941.
    EXPECT_EQ(c.renamed[0].zip, 640941);
    EXPECT_EQ(Cp932ToUtf8(c.renamed[0].before), "北海道札幌市中央区旭ケ丘");
    EXPECT_EQ(Cp932ToUtf8(c.renamed[0].after), "北海道札幌市中央区旭が丘");
    EXPECT_EQ(DescribeDataSetChanges(c),
        "前のデータからの変更:\n"
        "追加された郵便番号: 1件\n  100-0005 東京都千代田区丸の内\n"
        "削除された郵便番号: 1件\n  100-0001 東京都千代田区千代田\n"
        "名前の変わった町域: 1件\n  064-0941 北海道札幌市中央区旭ケ丘 → 北海道札幌市中央区旭が丘");
}

TEST(DataSetChanges, TheFirstFewOfMany)
{
    std::vector<Row> rows = oldList();
    // The codes run from 100-0002 to 100-0009, so one digit is enough and none of them meets the
    // old 100-0001.
    for (int k = 0; k < 8; ++k)
        rows.push_back(row("13101", "100000" + std::to_string(k + 2), "東京都", "千代田区", "町" + std::to_string(k)));
    const DataSetChanges c = CompareDataSets(summaryOf(oldList()), summaryOf(rows));
    EXPECT_EQ(c.added.size(), 8u);
    EXPECT_TRUE(c.removed.empty());
    EXPECT_TRUE(c.renamed.empty());
    // The limit cuts the examples, not the count in the heading: of eight codes three are listed
    // and the last line tells of the other five.
    const std::string text = DescribeDataSetChanges(c, 3);
    EXPECT_NE(text.find("追加された郵便番号: 8件\n  100-0002 東京都千代田区町0\n  100-0003 東京都千代田区町1\n"
                        "  100-0004 東京都千代田区町2\n  ほか 5件"),
        std::string::npos)
        << text;
    // With the limit equal to the number of codes nothing is left over, so there must be no line
    // for a remainder of zero.
    EXPECT_EQ(DescribeDataSetChanges(c, 8).find("ほか"), std::string::npos) << "all eight shown";
    EXPECT_EQ(text.find("削除"), std::string::npos) << "no section for what did not change";
}

// Towns that go while their code stays, and a list that leaves few towns,
// are never summed up as no change.
TEST(DataSetChanges, DifferentCountsAreAlwaysShown)
{
    std::vector<Row> fewer = oldList();
    fewer.erase(fewer.begin() + 3); // one of 001-0010's two towns
    // The code keeps its other town, so it is neither removed nor renamed; only the town count, 5
    // to 4, gives the loss away.
    const DataSetChanges c = CompareDataSets(summaryOf(oldList()), summaryOf(fewer));
    EXPECT_TRUE(c.added.empty() && c.removed.empty() && c.renamed.empty());
    EXPECT_EQ(DescribeDataSetChanges(c), "前のデータからの変更:\n町域の数: 5 → 4（1件減）");

    // Four towns go but only three codes, as two of the towns share 001-0010. One code is shown
    // with one of its towns, which leaves two for the last line.
    const DataSetChanges most = CompareDataSets(summaryOf(oldList()), summaryOf({ oldList()[1] }));
    EXPECT_EQ(DescribeDataSetChanges(most, 1),
        "前のデータからの変更:\n町域の数: 5 → 1（4件減）\n市区町村の数: 3 → 1（2件減）\n都道府県の数: 2 → 1（1件減）\n"
        "削除された郵便番号: 3件\n  001-0010 北海道札幌市北区北十一条西\n  ほか 2件");

    // The same towns grouped as other cities.
    std::vector<Row> regrouped = oldList();
    // Only the city codes change, not the names, so cities are counted by code.
    regrouped[2].city = regrouped[3].city = "01101";
    EXPECT_EQ(DescribeDataSetChanges(CompareDataSets(summaryOf(oldList()), summaryOf(regrouped))),
        "前のデータからの変更:\n市区町村の数: 3 → 2（1件減）");
}

TEST(DataSetChanges, NothingToCompareAgainst)
{
    const DataSetSummary same = summaryOf(oldList());
    EXPECT_EQ(
        DescribeDataSetChanges(CompareDataSets(same, same)), "前のデータから郵便番号と町域名の変更はありません。");

    TempDir empty;
    EXPECT_FALSE(SummarizeDataSet(empty.path()).present);
    EXPECT_FALSE(SummarizeDataSet(empty / "nowhere").present);
    // A set whose files do not belong together is not read: nothing to compare.
    TempDir mixed;
    ASSERT_IMPORTS(mixed, joinRows(oldList()));
    // At 120 bytes a town, the cut leaves one town of five, while the other files still belong to
    // the full set.
    writeFile(mixed / kTownFile, readFile(mixed / kTownFile).substr(0, 120));
    EXPECT_FALSE(SummarizeDataSet(mixed.path()).present);
    const DataSetChanges c = CompareDataSets(SummarizeDataSet(mixed.path()), same);
    EXPECT_FALSE(c.comparable);
    EXPECT_EQ(DescribeDataSetChanges(c), "前のデータがないため、変更点は比べられません。");
}

// The report an import gives (the two sets' indexes walked together, only
// differing codes read as text) says what the two summaries compared say.
TEST(SetChangeReport, SaysWhatTheSummariesSay)
{
    std::vector<Row> renamed = oldList();
    renamed[1].town = "旭が丘";
    renamed[3].town = "北十二条西"; // one of a code's two towns
    std::vector<Row> moved = oldList();
    moved.erase(moved.begin() + 4);
    // Codes are what is compared, so this is one code removed and one added, not a rename.
    moved.push_back(row("13101", "1000005", "東京都", "千代田区", "千代田")); // same name, new code
    std::vector<Row> many = oldList();
    for (int k = 0; k < 8; ++k)
        many.push_back(row("13101", "100000" + std::to_string(k + 2), "東京都", "千代田区", "町" + std::to_string(k)));
    std::vector<Row> swapped = oldList(); // the same towns in another order: no change
    // Both rows have the code 001-0010, so the order of towns within a code must not count as a
    // change.
    std::swap(swapped[2], swapped[3]);
    const struct {
        const char* name;
        std::vector<Row> rows;
    } cases[] = { { "renamed", renamed }, { "moved", moved }, { "many added", many }, { "swapped", swapped },
        { "same", oldList() } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_IMPORTS(dir, joinRows(oldList()));
        const DataSetSummary before = SummarizeDataSet(dir.path());
        // The report has to be made before the second import, like the summary above it, because
        // that import replaces the old set in the same folder. It is asked for its text only
        // afterwards.
        const SetChangeReport report(dir.path());
        ASSERT_IMPORTS(dir, joinRows(c.rows));
        EXPECT_EQ(report.afterImport(), DescribeDataSetChanges(CompareDataSets(before, SummarizeDataSet(dir.path()))));
    }
    // No set before: nothing is said.
    TempDir first;
    const SetChangeReport report(first.path());
    ASSERT_IMPORTS(first, joinRows(oldList()));
    // The report stays empty here, unlike DescribeDataSetChanges, which has a sentence for a
    // missing old set.
    EXPECT_EQ(report.afterImport(), "");
}

} // namespace

namespace {

TEST(DataSetText, GroupedNumbers)
{
    // The groups are counted from the right and the sign is no digit: 124825 gets no comma in
    // front, and -4500 becomes -4,500.
    const std::pair<std::int64_t, const char*> cases[] = { { 0, "0" }, { 999, "999" }, { 1000, "1,000" },
        { 124825, "124,825" }, { 1234567, "1,234,567" }, { -4500, "-4,500" } };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(GroupedNumber(n), text);
}

} // namespace
