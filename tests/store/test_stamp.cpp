// The data set's stamp: what the window compares to tell that the set on disk
// is no longer the one it read.
#include "StoreTestSupport.h"

#include "files/DataSetStamp.h"

#include <fstream>

using namespace storetest;
using namespace kivonatest;

namespace {

// Each case gets a fresh folder with its own imported set, takes a stamp, checks that harmless
// activity leaves it alone, then makes one change and expects a different stamp.
TEST(DataSetStamp, SameSetSameStampAnyChangeAnother)
{
    const struct {
        const char* label;
        void (*change)(const fs::path& folder);
    } cases[] = {
        { "the set imported again",
            [](const fs::path& folder) {
                // The import runs over the set already in the folder. An ASSERT here returns only
                // from the lambda, which is why the changes return void.
                writeFile(folder / "KEN_ALL.CSV", joinRows(okinawaList()));
                ASSERT_TRUE(ImportKenAll(folder / "KEN_ALL.CSV", folder));
            } },
        { "one file replaced by a rename",
            [](const fs::path& folder) {
                // The copy has the same name, size and bytes once renamed, so a stamp built from
                // those alone would miss this change.
                fs::copy_file(folder / kTownFile, folder / "town.new");
                fs::rename(folder / "town.new", folder / kTownFile);
            } },
        { "one file written in place, same size",
            [](const fs::path& folder) {
                // Opening with in and out together keeps the contents; out alone would truncate
                // the file and change its size.
                std::fstream f(folder / kZipIndexFile, std::ios::in | std::ios::out | std::ios::binary);
                f.seekp(8);
                f.put('\x7f');
            } },
        { "one file removed", [](const fs::path& folder) { fs::remove(folder / kCityFile); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ASSERT_TRUE(importText(dir, joinRows(threeTownList())));
        const std::string before = DataSetStamp(dir.path());
        // Other files of the folder and reading the set change nothing.
        writeFile(dir / "kivona.ini", "[x]\r\n");
        ReadPrefectures(dir / kPrefectureFile);
        EXPECT_EQ(DataSetStamp(dir.path()), before);
        c.change(dir.path());
        EXPECT_NE(DataSetStamp(dir.path()), before);
    }
}

TEST(DataSetStamp, NoSetIsAStampToo)
{
    TempDir dir;
    // An empty folder gives four "-;" groups, not an error.
    EXPECT_EQ(DataSetStamp(dir.path()), "-;-;-;-;");
    ASSERT_TRUE(importText(dir, joinRows(threeTownList())));
    EXPECT_NE(DataSetStamp(dir.path()), "-;-;-;-;");
}

} // namespace
