// The options of kivona-tool's commands and of its update helper.
#include "ToolCommon.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Kind = ToolOptions::Kind;

// The vector holds just the words to parse, with no program name in front. Every test here shares
// these three options, one of each kind: a single value, a repeatable one and a flag.
ToolOptions parse(std::vector<const char*> args)
{
    return ToolOptions(static_cast<int>(args.size()), args.data(),
        { { "--data", Kind::Value }, { "--pref", Kind::Values }, { "--loud", Kind::Flag } });
}

using Words = std::vector<std::string>;

TEST(ToolOptions, OptionsStandAnywhereAmongTheWords)
{
    // Nine arguments leave two words, since each option takes its value along; repeated values
    // keep their order.
    const ToolOptions o = parse({ "北", "--pref", "東京都", "--data", "/d", "--loud", "--pref", "岩手県", "南" });
    EXPECT_EQ(o.value("--data"), "/d");
    EXPECT_EQ(o.values("--pref"), (Words { "東京都", "岩手県" }));
    EXPECT_TRUE(o.flag("--loud"));
    EXPECT_EQ(o.words(), (Words { "北", "南" }));
}

TEST(ToolOptions, AbsentOptions)
{
    const ToolOptions o = parse({ "0600000" });
    // This tests for absence, not for an empty value: an empty string given after --data counts as
    // a value.
    EXPECT_FALSE(o.value("--data"));
    EXPECT_TRUE(o.values("--pref").empty());
    EXPECT_FALSE(o.flag("--loud"));
}

TEST(ToolOptions, DoubleDashEndsTheOptions)
{
    // The "--" itself is not among the words. Without it, the second --data would be refused as a
    // repeat and --x as unknown.
    const ToolOptions o = parse({ "--data", "/d", "--", "--data", "--x", "-1" });
    EXPECT_EQ(o.value("--data"), "/d");
    EXPECT_EQ(o.words(), (Words { "--data", "--x", "-1" }));
}

TEST(ToolOptions, AValueMayLookLikeAnOption)
{
    // The word after --data is its value, whatever it looks like.
    EXPECT_EQ(parse({ "--data", "--pref" }).value("--data"), "--pref");
    EXPECT_EQ(parse({ "--data", "" }).value("--data"), "");
}

TEST(ToolOptions, Mistakes)
{
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    for (const Case& c : {
             Case { { "--bogus" }, "不明なオプションです: --bogus" },
             Case { { "--data" }, "--data の後に値がありません" },
             Case { { "x", "--pref" }, "--pref の後に値がありません" },
             Case { { "--data", "a", "--data", "b" }, "--data は一度だけ指定できます" },
             Case { { "--データ" }, "不明なオプションです: --データ" },
         }) {
        try {
            // Mistakes are thrown while the options are constructed, so no accessor has to be
            // called. An exception of another type is not caught here and fails the test.
            parse(c.args);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const KivonaError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

} // namespace
