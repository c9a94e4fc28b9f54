// A replacement killed at any step (a crash, a power cut), for each set of
// files replaced all or none: the national set and the office set. What it
// left is repaired by the next start (RecoverDataSet) into exactly the old set,
// or the new one once the run got past its point of no return; the other set
// in the folder is never touched.
#include "StepHooks.h"
#include "StoreTestSupport.h"
#include "files/DataSet.h"
#include "files/FullReadings.h"
#include "offices/OfficeList.h"

#include <functional>

using namespace kivonatest;
using namespace storetest;

namespace {

using Files = std::map<std::string, std::string>;

Files filesOf(const fs::path& folder, std::span<const char* const> names)
{
    Files files;
    for (const char* name : names)
        files[name] = readFile(folder / name);
    return files;
}

struct SetCase {
    const char* name;
    const storedetail::FileSet& set;
    // Writes the list's file into `in` and imports it into `folder`.
    std::function<bool(const fs::path& in, const fs::path& folder, bool newer)> import;
    // How many towns or offices the set in `folder` holds: which list it is.
    std::function<std::int64_t(const fs::path& folder)> count;
    // Checks the set without repairing it; throws StoreError for a mixed one.
    std::function<void(const fs::path& folder)> check;
};

bool importNational(const fs::path& in, const fs::path& folder, bool newer)
{
    writeFile(in / "KEN_ALL.CSV", joinRows(newer ? okinawaList() : smallList()));
    return ImportKenAll(in / "KEN_ALL.CSV", folder);
}

bool importOffices(const fs::path& in, const fs::path& folder, bool newer)
{
    auto rows = smallOfficeList();
    if (newer) rows.resize(2);
    writeFile(in / "JIGYOSYO.CSV", joinOfficeRows(rows));
    return ImportJigyosyo(in / "JIGYOSYO.CSV", folder);
}

const SetCase kSets[] = {
    { "national", storedetail::kDataSet, importNational,
        [](const fs::path& folder) { return ReadDataSetInfo(folder).towns; },
        [](const fs::path& folder) {
            using storedetail::CheckedSet;
            CheckedSet(folder, CheckedSet::All | CheckedSet::Readings, CheckedSet::Repair::No);
        } },
    { "offices", storedetail::kOfficeSet, importOffices,
        [](const fs::path& folder) { return CheckOfficeSet(folder).offices; },
        [](const fs::path& folder) { CheckOfficeSet(folder); } },
};

// Every step of a replacement of `set`, the last one past the point of no return.
std::vector<std::pair<SetStep, std::string>> stepsOf(const storedetail::FileSet& set)
{
    std::vector<std::pair<SetStep, std::string>> steps { { SetStep::Journal, "" } };
    for (const SetStep step : { SetStep::Backup, SetStep::Rename })
        for (const char* member : set.members)
            steps.emplace_back(step, member);
    steps.emplace_back(SetStep::Renamed, "");
    steps.emplace_back(SetStep::Committed, "");
    return steps;
}

void PrintTo(const SetCase& c, std::ostream* out)
{
    *out << c.name;
}

class SetCrash : public ::testing::TestWithParam<SetCase> { };

TEST_P(SetCrash, RunKilledAtAnyStepIsRepairedByTheNextStart)
{
    const SetCase& c = GetParam();
    const std::span<const char* const> own = c.set.members;
    const std::span<const char* const> other = &c.set == &storedetail::kDataSet
        ? std::span<const char* const>(kOfficeFiles)
        : std::span<const char* const>(storedetail::kDataSetMembers);
    TempDir in, newer;
    ASSERT_TRUE(c.import(in.path(), newer.path(), true));
    const std::int64_t newCount = c.count(newer.path());
    for (const auto& [step, file] : stepsOf(c.set)) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(step) << " " << file);
        TempDir dir;
        ASSERT_TRUE(importNational(in.path(), dir.path(), false));
        ASSERT_TRUE(importOffices(in.path(), dir.path(), false));
        const Files before = filesOf(dir.path(), own);
        ASSERT_NE(c.count(dir.path()), newCount);
        const Files untouched = filesOf(dir.path(), other);
        const auto namesBefore = listFolder(dir.path());

        ASSERT_TRUE(killedAtStep(step, file, [&] { c.import(in.path(), dir.path(), true); }));
        EXPECT_NE(listFolder(dir.path()), namesBefore) << "a killed run leaves something to repair";
        // Between the first rename and the last, old and new files lie side by
        // side (the two lists' readings.dat and names.dat are alike: none of their readings or names is cut).
        // A reader of the office set repairs it itself, as the next start would.
        const bool readerRepairs = &c.set == &storedetail::kOfficeSet;
        if (readerRepairs) {
            EXPECT_NO_THROW(c.check(dir.path()));
        } else if (step == SetStep::Rename && file != c.set.members.front() && file != kFullReadingsFile
            && file != kWholeNamesFile) {
            EXPECT_THROW(c.check(dir.path()), StoreError) << "a mixed set is reported, not read";
        }

        if (readerRepairs) {
            // Past the last rename too: the reader keeps the new set and
            // removes the backups, leaving nothing to the next start.
            EXPECT_EQ(listFolder(dir.path()), namesBefore) << "the reader finished the repair";
            EXPECT_FALSE(RecoverDataSet(dir.path()));
        } else {
            EXPECT_TRUE(RecoverDataSet(dir.path()));
        }
        if (step == SetStep::Committed) {
            EXPECT_EQ(c.count(dir.path()), newCount) << "past the point of no return the new set stays";
        } else {
            EXPECT_EQ(filesOf(dir.path(), own), before);
        }
        EXPECT_EQ(filesOf(dir.path(), other), untouched);
        EXPECT_EQ(listFolder(dir.path()), namesBefore);
        EXPECT_FALSE(RecoverDataSet(dir.path())) << "nothing left the second time";
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothSets, SetCrash, ::testing::ValuesIn(kSets), [](const auto& info) { return std::string(info.param.name); });

} // namespace
