// One open set per operation: an import that lands while a reader is in the
// middle of its answer changes nothing of that answer; the next one sees it.
#include "StoreTestSupport.h"
#include "addresses/AddressBook.h"
#include "addresses/AddressMatch.h"
#include "offices/OfficeList.h"
#include "set/OpenSet.h"

using namespace kivonatest;
using namespace storetest;

namespace {

// The same codes as smallList(), every town renamed: an answer that mixed the
// two sets would show a new name beside an old one.
std::vector<Row> renamedList()
{
    auto rows = smallList();
    for (Row& r : rows)
        r.town = "新" + r.town;
    return rows;
}

std::vector<OfficeRow> renamedOffices()
{
    auto rows = smallOfficeList();
    for (OfficeRow& r : rows)
        r.name = "新" + r.name;
    return rows;
}

class OpenSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_IMPORTS(dir, joinRows(smallList()));
        ASSERT_TRUE(importOfficeList(joinOfficeRows(smallOfficeList())));
    }

    bool importOfficeList(std::string_view csv)
    {
        writeFile(dir / "JIGYOSYO.CSV", csv);
        std::string reason;
        const bool ok = ImportJigyosyo(dir / "JIGYOSYO.CSV", dir.path(), &reason);
        EXPECT_TRUE(ok) << reason;
        return ok;
    }

    // The new lists land: both sets are replaced on disk.
    void landImport()
    {
        ASSERT_IMPORTS(dir, joinRows(renamedList()));
        importOfficeList(joinOfficeRows(renamedOffices()));
    }

    std::vector<std::string> lookup(const OpenSet& set, std::int32_t code)
    {
        TArrayOfString lines;
        set.addressesOf(code, lines);
        for (const OfficeRecord& o : set.offices(code))
            lines.push_back(o.line());
        return lines;
    }

    TempDir dir;
};

const std::vector<std::int32_t> kCodes { 640941, 600000, 10010, 300000, 1008940, 1008799 };

// A batch of lookups paused after its first code while an import lands: every
// later code is still answered from the set the batch opened.
TEST_F(OpenSetTest, ALookupPausedByAnImportAnswersFromTheOldSet)
{
    std::vector<std::string> texts;
    std::vector<TArrayOfString> before;
    for (const std::int32_t code : kCodes) {
        texts.push_back(FormatZip7(code));
        TArrayOfString a;
        GetAddressesByZips(dir.path(), { texts.back() }, [&](std::size_t, const TArrayOfString& found) { a = found; });
        before.push_back(a);
    }
    ASSERT_FALSE(before[0].empty());

    std::vector<TArrayOfString> during;
    GetAddressesByZips(dir.path(), texts, [&](std::size_t i, const TArrayOfString& found) {
        during.push_back(found);
        if (i == 0) landImport();
    });
    EXPECT_EQ(during, before);

    TArrayOfString after;
    GetAddressesByZips(dir.path(), { texts[0] }, [&](std::size_t, const TArrayOfString& found) { after = found; });
    EXPECT_EQ(after, TArrayOfString { sj("北海道札幌市中央区新旭ケ丘") }) << "the next operation sees the new set";
}

// A search handing out its hits, paused at the first while an import lands.
TEST_F(OpenSetTest, ASearchPausedByAnImportAnswersFromTheOldSet)
{
    for (const bool loose : { false, true }) {
        SCOPED_TRACE(loose ? "loose" : "exact");
        TempDir fresh;
        ASSERT_IMPORTS(fresh, joinRows(smallList()));
        const auto prefectures = ReadPrefecturesIn(fresh.path());
        const SearchOptions options { sj("北"), prefectures, loose };
        const auto before = SearchTowns(fresh.path(), options);
        ASSERT_GT(before.size(), 1u);

        std::vector<std::string> during;
        SearchTowns(fresh.path(), options, [&](std::string_view hit) {
            if (during.empty()) ASSERT_IMPORTS(fresh, joinRows(renamedList()));
            during.emplace_back(hit);
        });
        EXPECT_EQ(during, before);
        EXPECT_NE(SearchTowns(fresh.path(), options), before);
    }
}

// The set opened before an import: its towns, cities, offices, readings, the
// matcher's index built from it and the book check's office codes are all of
// the old set, however late they are read.
TEST_F(OpenSetTest, EverythingReadFromAnOpenSetIsOfOneSet)
{
    const auto set = std::make_shared<const OpenSet>(dir.path());
    std::vector<std::vector<std::string>> before;
    for (const std::int32_t code : kCodes)
        before.push_back(lookup(*set, code));
    const auto prefectures = set->prefectures();
    const auto cities = set->cities(prefectures[0]);
    const auto towns = set->towns(cities[0]);
    const auto info = set->info();

    landImport();

    for (std::size_t i = 0; i < kCodes.size(); ++i)
        EXPECT_EQ(lookup(*set, kCodes[i]), before[i]) << kCodes[i];
    EXPECT_EQ(set->towns(cities[0]).size(), towns.size());
    EXPECT_EQ(set->towns(cities[0])[0].Name.str(), towns[0].Name.str());
    EXPECT_EQ(set->info().importId, info.importId);
    EXPECT_EQ(SearchTowns(*set, { sj("旭ケ丘"), prefectures }).size(), 1u);
    EXPECT_EQ(SearchTowns(*set, { sj("新旭ケ丘"), prefectures }).size(), 0u);

    // The matcher's index, built only now, from the old set.
    const AddressIndex index(set);
    const AddressAnswer answer = index.match(sj("北海道札幌市中央区旭ケ丘"));
    ASSERT_EQ(answer.rows.size(), 1u);
    EXPECT_EQ(answer.rows[0].zip, 640941);
    EXPECT_EQ(index.set().offices(1008940).at(0)[OfficeRecord::Name], sj("財務省"));

    // A set opened now is the new one, and is told apart from the old.
    const OpenSet now(dir.path());
    EXPECT_EQ(lookup(now, 640941).at(0), sj("北海道札幌市中央区新旭ケ丘"));
    EXPECT_NE(now.info().importId, info.importId);
    EXPECT_FALSE(now.sameFilesAs(*set));
    EXPECT_TRUE(now.sameFilesAs(OpenSet(dir.path())));
}

// The book check answers from the set its index read: office files taken away
// in the middle of a check change none of its rows.
TEST_F(OpenSetTest, ABookCheckAnswersFromTheSetItsIndexRead)
{
    const AddressIndex index(std::make_shared<const OpenSet>(dir.path()));
    const auto check = [](const AddressIndex& in) {
        // 財務省's code written beside a town: a wrong code when offices are
        // known, else one that only the office list could confirm.
        return CheckAddress(in, sj("北海道札幌市中央区旭ケ丘"), "1008940");
    };
    const CheckResult before = check(index);
    EXPECT_EQ(before.state, CheckState::Differs);
    EXPECT_EQ(before.codes, std::vector<std::int32_t> { 640941 });
    for (const char* name : kOfficeFiles)
        fs::remove(dir / name);
    const CheckResult during = check(index);
    EXPECT_EQ(during.state, before.state);
    EXPECT_EQ(during.codes, before.codes);
    EXPECT_EQ(check(AddressIndex(dir.path())).state, CheckState::OfficeListNeeded) << "a check begun now";
}

// Opening for a lookup reads no town: a one-code lookup stays cheap. A
// town.dat cut short after the open shows only where a town is read.
TEST_F(OpenSetTest, TheLookupPartsAloneOpenWithoutTheRest)
{
    fs::remove(dir / kCityFile);
    fs::remove(dir / kSetInfoFile);
    EXPECT_THROW(OpenSet(dir.path()), StoreError) << "the whole set needs city.dat";
    const OpenSet set(dir.path(), OpenSet::Lookup);
    EXPECT_EQ(lookup(set, 640941).size(), 2u) << "the town and the office";
    EXPECT_TRUE(set.prefectures().empty());
}

// A damaged office set is said when offices are asked for, not by the towns.
TEST_F(OpenSetTest, ADamagedOfficeSetIsSaidByTheOffices)
{
    fs::remove(dir / kOfficeIndexFile);
    const OpenSet set(dir.path());
    TArrayOfString towns;
    set.addressesOf(640941, towns);
    EXPECT_EQ(towns.size(), 1u);
    EXPECT_THROW(set.offices(640941), StoreError);
    EXPECT_THROW(set.officeInfo(), StoreError);
}

} // namespace
