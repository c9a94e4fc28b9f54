// The byte layout of the four data files and the text rules under it.
#include "StoreTestSupport.h"
#include "lists/ListFiles.h"

using namespace kivonatest;
using namespace storetest;

namespace {

// One value assigned to a field of eight bytes. expectedLen counts the bytes kept, so it stops at
// 8, and expectedText holds just those bytes without the padding.
struct CutCase {
    const char* name;
    std::string value;
    std::uint8_t expectedLen;
    std::string expectedText;
};

TEST(ShortText, CutsByBytesAndPadsWithSpaces)
{
    // Capacity 8, as a prefecture name.
    const std::string aiue = sj("あいうえ"); // 8 bytes
    // Kana and kanji take two bytes each in the encoding sj() yields, so the cut can fall inside a
    // character. "A" plus four kana is 9 bytes; the first 8 are "A", three whole kana and the lead
    // byte of the fourth, and that lone byte is expected to stay.
    const std::vector<CutCase> cases {
        { "empty", "", 0, "" },
        { "shorter", sj("北海道"), 6, sj("北海道") },
        { "exactly N bytes", aiue, 8, aiue },
        { "N+1 bytes loses the last byte", aiue + "x", 8, aiue },
        { "a double-byte character cut in half", "A" + aiue, 8, "A" + aiue.substr(0, 7) },
        { "much longer", std::string(300, 'z'), 8, std::string(8, 'z') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShortText<8> field;
        // Filling the field with a byte that is neither a space nor part of a value makes bytes
        // that assign() leaves untouched show up in the padding check.
        std::memset(&field, 0xAB, sizeof field);
        field.assign(c.value);
        EXPECT_EQ(field.len, c.expectedLen);
        EXPECT_EQ(field.str(), c.expectedText);
        // Reads all eight bytes whatever len says, because str() returns the value alone and would
        // hide wrong padding.
        const std::string raw(field.text, 8);
        EXPECT_EQ(raw.substr(0, c.expectedLen), c.expectedText);
        EXPECT_EQ(raw.substr(c.expectedLen), std::string(8 - c.expectedLen, ' ')) << "rest must be spaces";
    }
}

TEST(ShortText, DamagedLengthByteNeverReadsPastTheField)
{
    // The bytes behind the field belong to the same struct, so a view that believed a length of
    // 255 would run on into them. The view's size has to be held to the capacity, 8.
    struct {
        ShortText<8> field;
        char after[8];
    } rec;
    std::memset(&rec, 'Q', sizeof rec);
    rec.field.len = 255;
    EXPECT_EQ(rec.field.view().size(), 8u);
    EXPECT_EQ(rec.field.str(), std::string(8, 'Q'));
}

// The layout written by the importer, checked byte by byte at the fixed
// offsets of the record types, so a change of layout cannot pass unnoticed.
class Layout : public ::testing::Test {
protected:
    // Every test of this fixture reads one file of the same one-row import. The kana the tests
    // expect are not passed here; they are what row() fills in by itself. A failed import is a
    // fatal failure in SetUp, so the test body does not run on missing files.
    void SetUp() override
    {
        Row r = row("01101", "0640941", "北海道", "札幌市中央区", "旭ケ丘");
        ASSERT_IMPORTS(dir, r.line() + "\r\n");
    }
    std::string file(const char* name) { return readFile(dir / name); }
    // A text field is a length byte at offset with the text right behind it. The cast matters
    // where char is signed: a length byte of 128 or more would turn negative and then into a huge
    // count. The town's Kana at offset 4 has length 7, so its text is bytes 5 to 11.
    std::string field(std::string_view bytes, std::size_t offset)
    {
        return std::string(bytes.substr(offset + 1, static_cast<std::uint8_t>(bytes[offset])));
    }
    // The bytes after the value up to the field's capacity must be spaces.
    void expectPadded(std::string_view bytes, std::size_t offset, std::size_t capacity, const char* what)
    {
        const auto len = static_cast<std::uint8_t>(bytes[offset]);
        // Has to stop here on a length above the capacity, since capacity - len below is unsigned
        // and would wrap around. For the town's Kana, 20 - 7 leaves 13 spaces to check, bytes 12
        // to 24.
        ASSERT_LE(len, capacity) << what;
        EXPECT_EQ(std::string(bytes.substr(offset + 1 + len, capacity - len)), std::string(capacity - len, ' '))
            << what;
    }
    TempDir dir;
};

TEST_F(Layout, TownRecord)
{
    const std::string town = file(kTownFile);
    // The fields fill the record without a gap: 4 bytes of integer, then texts of 1+20, 1+60, 1+8
    // and 1+20 bytes bring the offset to 116, which is already a multiple of four, and the code
    // takes the last 4.
    ASSERT_EQ(town.size(), 120u);
    EXPECT_EQ(int32At(town, 0), 0);
    EXPECT_EQ(field(town, 4), sj("ｱｻﾋｶﾞｵｶ"));
    expectPadded(town, 4, 20, "Kana");
    EXPECT_EQ(field(town, 25), sj("旭ケ丘"));
    expectPadded(town, 25, 60, "Name");
    EXPECT_EQ(field(town, 86), sj("北海道"));
    expectPadded(town, 86, 8, "PrefName");
    EXPECT_EQ(field(town, 95), sj("札幌市中央区"));
    expectPadded(town, 95, 20, "CityName");
    EXPECT_EQ(int32At(town, 116), 640941);
}

TEST_F(Layout, CityFileStartsWithItsSummary)
{
    const std::string city = file(kCityFile);
    // One city gives two records, as record 0 is the summary. The fields before the integers end
    // at 4 + 21 + 21 = 46, and two bytes of padding bring FirstTown to offset 48.
    ASSERT_EQ(city.size(), 2 * 56u);
    const std::string summary = city.substr(0, 56);
    EXPECT_EQ(int32At(summary, 48), 1) << "FirstTown holds the number of towns";
    EXPECT_EQ(int32At(summary, 52), 1) << "TownCount holds the number of cities";
    EXPECT_EQ(summary.substr(0, 48), std::string(48, '\0')) << "code, texts and padding of the summary are zero";

    const std::string rec = city.substr(56);
    EXPECT_EQ(int32At(rec, 0), 1101);
    EXPECT_EQ(field(rec, 4), sj("ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ"));
    expectPadded(rec, 4, 20, "Kana");
    EXPECT_EQ(field(rec, 25), sj("札幌市中央区"));
    expectPadded(rec, 25, 20, "Name");
    // FirstTown counts from 0 because the town file has no summary record, unlike the city file.
    // This city's run is town 0, one town long.
    EXPECT_EQ(int32At(rec, 48), 0);
    EXPECT_EQ(int32At(rec, 52), 1);
}

TEST_F(Layout, PrefectureRecord)
{
    const std::string pref = file(kPrefectureFile);
    // A code of one byte and a name of 1+8 bytes end at offset 10, so two padding bytes come
    // before the integers. The padding is checked as zero too, which keeps the file's bytes the
    // same for the same input.
    ASSERT_EQ(pref.size(), 20u);
    EXPECT_EQ(static_cast<std::uint8_t>(pref[0]), 1);
    EXPECT_EQ(field(pref, 1), sj("北海道"));
    expectPadded(pref, 1, 8, "Name");
    EXPECT_EQ(pref.substr(10, 2), std::string(2, '\0'));
    // The first city is record 1, not 0, because the city file opens with its summary.
    EXPECT_EQ(int32At(pref, 12), 1);
    EXPECT_EQ(int32At(pref, 16), 1);
}

TEST_F(Layout, ZipIndexStartsWithItsSummary)
{
    const std::string index = file(kZipIndexFile);
    // Two entries of 8 bytes. The summary has code 0 and the number of entries behind it; the real
    // entry pairs the code with the town's record number, here 0.
    ASSERT_EQ(index.size(), 16u);
    EXPECT_EQ(int32At(index, 0), 0);
    EXPECT_EQ(int32At(index, 4), 1);
    EXPECT_EQ(int32At(index, 8), 640941);
    EXPECT_EQ(int32At(index, 12), 0);
}

TEST(LayoutCut, LongValuesAreCutToTheirFields)
{
    TempDir dir;
    // The prefecture is 12 bytes cut to 8 and the city 24 bytes cut to 20, both at even counts, so
    // whole characters remain: four and ten. Half a character at the cut is covered by the
    // ShortText test.
    Row r = row("01101", "0640941", "北海道北海道", "札幌市中央区札幌市中央区", std::string(70, 'T'));
    r.townKana = std::string(25, 'k');
    ASSERT_IMPORTS(dir, r.line() + "\r\n");
    const auto towns = rawRecords<TTownRec>(dir / kTownFile);
    ASSERT_EQ(towns.size(), 1u);
    EXPECT_EQ(towns[0].Name.str(), std::string(60, 'T'));
    EXPECT_EQ(towns[0].Kana.str(), std::string(20, 'k'));
    EXPECT_EQ(towns[0].PrefName.str(), sj("北海道北"));
    EXPECT_EQ(towns[0].CityName.str(), sj("札幌市中央区札幌市中"));
    const auto cities = rawRecords<TCityRec>(dir / kCityFile);
    // The summary and one city, so the city to look at is cities[1].
    ASSERT_EQ(cities.size(), 2u);
    EXPECT_EQ(cities[1].Name.str(), sj("札幌市中央区札幌市中"));
    const auto prefs = rawRecords<TPrefectureRec>(dir / kPrefectureFile);
    ASSERT_EQ(prefs.size(), 1u);
    EXPECT_EQ(prefs[0].Name.str(), sj("北海道北"));
}

TEST(LayoutCut, LeadingZerosOfCodesAreNotStored)
{
    TempDir dir;
    // Codes are stored as integers: "0010000" becomes 10000 and "01101" becomes 1101, and whoever
    // shows them must put the zeros back. Nothing is appended to the row's line here, so it also
    // covers a list without a final line break.
    ASSERT_IMPORTS(dir, row("01101", "0010000", "北海道", "札幌市北区", "以下に掲載がない場合").line());
    const auto towns = rawRecords<TTownRec>(dir / kTownFile);
    ASSERT_EQ(towns.size(), 1u);
    EXPECT_EQ(towns[0].Zip, 10000);
    EXPECT_EQ(rawRecords<TCityRec>(dir / kCityFile).at(1).Code, 1101);
}

// A raw line and the fields expected from it, in order; shared by the tests of good and of broken
// lines.
struct SplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> fields;
};

TEST(SplitCsvLine, CommaRules)
{
    // Outside quotes a blank ends a field just as a comma does, and blanks next to a comma belong
    // to that one separator, so "  a ,  b" gives two fields, not three. A closing quote also ends
    // its field, even with text right behind it. Blanks inside quotes are kept, as in "060  ". A
    // comma promises another field, which is why "a," gives two while an empty or blank line gives
    // none.
    const std::vector<SplitCase> cases {
        { "plain", "a,b,c", { "a", "b", "c" } },
        { "quoted", "\"a\",\"b\"", { "a", "b" } },
        { "quoted comma", "\"a,b\",c", { "a,b", "c" } },
        { "doubled quote", "\"a\"\"b\",c", { "a\"b", "c" } },
        { "only a doubled quote", "\"\"\"\"", { "\"" } },
        { "empty quoted", "\"\",x", { "", "x" } },
        { "unquoted space ends a field", "ab cd,e", { "ab", "cd", "e" } },
        { "trailing comma adds an empty field", "a,", { "a", "" } },
        { "empty field between commas", "a,,b", { "a", "", "b" } },
        { "text after a closing quote", "\"a\"b,c", { "a", "b", "c" } },
        { "blanks around commas", "  a ,  b", { "a", "b" } },
        { "blanks after a quoted field", "\"a\"  ,\"b\"", { "a", "b" } },
        { "control bytes count as blanks",
            "\x01\x1f"
            "a,\tb",
            { "a", "b" } },
        { "empty line", "", {} },
        { "blanks only", "   ", {} },
        { "double-byte text unquoted", sj("札幌") + "," + sj("北区"), { sj("札幌"), sj("北区") } },
        { "real row", "01101,\"060  \",\"0600000\",\"x\",\"y\",\"z\",\"p\",\"c\",\"t\",0,0,0,0,0,0",
            { "01101", "060  ", "0600000", "x", "y", "z", "p", "c", "t", "0", "0", "0", "0", "0", "0" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitCsvLine(c.line), c.fields);
    }
}

TEST(SplitCsvLine, KeepsAtMostFifteenFields)
{
    std::string line;
    std::vector<std::string> expected;
    for (int i = 1; i <= 20; ++i) {
        line += (i > 1 ? "," : "") + std::to_string(i);
        if (i <= 15) expected.push_back(std::to_string(i));
    }
    // Fields beyond the limit are dropped, not joined to the last one. The limit is 15 unless the
    // second argument sets another.
    EXPECT_EQ(SplitCsvLine(line), expected);
    EXPECT_EQ(SplitCsvLine(line, 3), (std::vector<std::string> { "1", "2", "3" }));
}

// A broken line is never refused: what was read up to its end becomes the last field. A quote
// opened as the last byte still counts as a field, an empty one.
TEST(SplitCsvLine, BrokenInputEndsWithoutReadingPastTheLine)
{
    // Each line is copied into its own buffer so that AddressSanitizer sees a
    // read past its end.
    const std::vector<SplitCase> cases {
        { "unclosed quote takes the rest", "\"no closing quote", { "no closing quote" } },
        { "doubled quote at the end", "\"ends in an open doubled quote\"\"", { "ends in an open doubled quote\"" } },
        { "lead byte with no second byte", "ab\x82", { "ab\x82" } },
        // The lead byte takes the quote as its second byte: the field runs on.
        { "lead byte before the closing quote", "\"quoted\x82\"", { "quoted\x82\"" } },
        { "lone quote after a comma", "a,\"", { "a", "" } },
        { "lone quote", "\"", { "" } },
        { "lone comma", ",", { "", "" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A std::string keeps a zero byte behind its text, so reading one byte too far would go
        // unnoticed there. The vector holds the line's bytes and nothing more.
        std::vector<char> buffer(c.line.begin(), c.line.end());
        EXPECT_EQ(SplitCsvLine(std::string_view(buffer.data(), buffer.size())), c.fields);
    }
}

TEST(StrToInt, DecimalIntegersInTheSigned32BitRange)
{
    // Leading zeros do not mean octal, so "0600000" is 600000, and the range is judged by value,
    // not by the number of digits. The lowest value is written as a subtraction because 2147483648
    // alone does not fit an int.
    const std::vector<std::pair<std::string, std::int32_t>> good {
        { "0", 0 },
        { "0600000", 600000 },
        { "123", 123 },
        { "-5", -5 },
        { "+7", 7 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483647 - 1 },
        { "00000000000042", 42 },
    };
    for (const auto& [text, value] : good) {
        SCOPED_TRACE(text);
        EXPECT_EQ(StrToInt(text), value);
    }
    // The whole text must be the number: blanks are not trimmed and double-byte digits do not
    // count. The last entry passes its length, 4, to keep the zero byte inside; a parser stopping
    // there would return 12. Its literal is split so that \0 and 3 are not read as one octal
    // escape.
    const std::vector<std::string> bad {
        "",
        "-",
        "+",
        "12a",
        "a12",
        " 1",
        "1 ",
        "1.5",
        "0x10",
        "12-34",
        "2147483648",
        "-2147483649",
        "99999999999999999999",
        sj("１２"),
        std::string("12\0"
                    "3",
            4),
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(StrToInt(text), StoreError);
    }
}

TEST(StrToInt, MessageNamesTheText)
{
    try {
        StrToInt("12x4");
        FAIL() << "no error";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("12x4"), std::string::npos) << e.what();
    }
}

// Entries with equal codes compare as equal whatever their second number, so a sort by this
// comparison alone promises no order among towns that share a code.
TEST(CompareZipEntry, OrdersByCodeOnly)
{
    EXPECT_LT(CompareZipEntry({ 100, 9 }, { 200, 0 }), 0);
    EXPECT_GT(CompareZipEntry({ 200, 0 }, { 100, 9 }), 0);
    EXPECT_EQ(CompareZipEntry({ 100, 1 }, { 100, 2 }), 0);
    // Seven-digit codes cannot overflow the difference.
    EXPECT_LT(CompareZipEntry({ 0, 0 }, { 9999999, 0 }), 0);
}

TEST(DisplayHelpers, CodesKeepSevenDigits)
{
    // The zeros lost in storage come back before the hyphen is set: 10000 is padded to 0010000 and
    // then split after three digits.
    const std::vector<std::tuple<std::int32_t, std::string, std::string>> cases {
        { 620931, "062-0931", "0620931" },
        { 10000, "001-0000", "0010000" },
        { 1000001, "100-0001", "1000001" },
        { 9999999, "999-9999", "9999999" },
        // Below the national range: still seven digits.
        { 256, "000-0256", "0000256" },
        { 5, "000-0005", "0000005" },
        { 0, "000-0000", "0000000" },
    };
    for (const auto& [zip, hyphen, seven] : cases) {
        SCOPED_TRACE(zip);
        EXPECT_EQ(FormatZipCode(zip), hyphen);
        EXPECT_EQ(FormatZip7(zip), seven);
    }
    std::string code, address;
    // Takes a line of the form SearchTowns returns. The code gains its hyphen, while the address
    // comes back unchanged.
    SplitHitLine("0010000," + sj("北海道札幌市北区"), code, address);
    EXPECT_EQ(code, "001-0000");
    EXPECT_EQ(address, sj("北海道札幌市北区"));
}

// A stored code that seven digits cannot hold is a damaged record.
TEST(DisplayHelpers, CodesOutsideSevenDigitsAreDamagedRecords)
{
    // Both ends of the integer range and the nearest values outside 0 to 9999999, the largest code
    // the test above accepts.
    for (const std::int32_t zip : { -1, -2147483647 - 1, 10000000, 2147483647 }) {
        SCOPED_TRACE(zip);
        for (const auto& format : { FormatZipCode, FormatZip7 }) {
            try {
                format(zip);
                // ADD_FAILURE lets the loops go on, so one run reports every value and formatter
                // that fails to throw; FAIL would leave the test at the first.
                ADD_FAILURE() << "no error";
            } catch (const StoreError& e) {
                EXPECT_NE(std::string(e.what()).find("壊れています"), std::string::npos) << e.what();
            }
        }
    }
}

} // namespace
