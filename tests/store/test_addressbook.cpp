// The address book's CSV: fields, encodings shown by content, records over
// lines and the bound on a line.
#include "addresses/AddressBook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// An empty record is one empty field, not none, and a trailing comma opens a last empty one.
// Inside quotes a doubled quote stands for a single one: in "say ""hi""",x the run of three after
// hi is a quote letter and then the closing quote.
TEST(AddressBookCsv, SplitsFields)
{
    struct {
        const char* record;
        std::vector<std::string> fields;
    } cases[] = {
        { "", { "" } },
        { "a,b,,c", { "a", "b", "", "c" } },
        { "\"a,b\",c", { "a,b", "c" } },
        { "\"say \"\"hi\"\"\",x", { "say \"hi\"", "x" } },
        { "\"two\nlines\",x", { "two\nlines", "x" } },
        { "ab\"c,d", { "ab\"c", "d" } }, // a quote inside a field is a letter
        { "a,", { "a", "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCsvRecord(c.record), c.fields) << c.record;
    // CsvField has to quote whatever would split or end a field. Left bare, a,b would come back as
    // two fields instead of one.
    for (const char* text : { "plain", "a,b", "say \"hi\"", "two\nlines" })
        EXPECT_EQ(SplitCsvRecord(CsvField(text)), std::vector<std::string> { text }) << text;
}

TEST(AddressBookCsv, EncodingByContent)
{
    // Plain ASCII fits both encodings, so it decides nothing. Undecided is also the answer for
    // bytes that fit neither, so a caller cannot tell the two cases apart by it.
    EXPECT_EQ(EncodingByContent("abc,123"), TextEncoding::Undecided);
    // The literal is in two parts because a hex escape takes every hex digit after it: \xBFabc
    // would be read as one number.
    EXPECT_EQ(EncodingByContent("\xEF\xBB\xBF"
                                "abc"),
        TextEncoding::Utf8);
    EXPECT_EQ(EncodingByContent("東京都千代田区"), TextEncoding::Utf8);
    // 0x93 can only continue a UTF-8 character, never begin one, which rules UTF-8 out at the
    // first byte.
    EXPECT_EQ(EncodingByContent("\x93\x8C\x8B\x9E\x93\x73"), TextEncoding::Cp932); // 東京都
    EXPECT_EQ(EncodingByContent("\xFF\xFE\xFD"), TextEncoding::Undecided); // neither
    // 0xC0 0xAF would be a two-byte form of the slash, 0x2F.
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF")); // overlong
    EXPECT_FALSE(IsValidUtf8("\xE6\x9D")); // cut short
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80")); // a surrogate
    EXPECT_FALSE(IsValidCp932("\x93")); // a lead byte alone
    EXPECT_TRUE(IsValidCp932("abc\xB1\xB2")); // half-width kana
}

// Gives every record a CsvReader finds in the bytes. A record over the bound keeps only its head
// in text; its remainder goes to `passed`, one entry for each such record.
std::vector<CsvReader::Record> readAll(const std::string& bytes, std::vector<std::string>* passed = nullptr)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::tmpfile(), std::fclose);
    std::fwrite(bytes.data(), 1, bytes.size(), in.get());
    // The position stands at the end after writing, so without this the reader would find no
    // records.
    std::rewind(in.get());
    CsvReader reader(in.get());
    std::vector<CsvReader::Record> out;
    CsvReader::Record r;
    while (reader.next(r)) {
        if (r.tooLong) {
            std::string rest;
            // This comes before the record is copied, since it also fills in the ending, which
            // lies behind the part not yet read.
            reader.passRest([&](std::string_view s) { rest += s; }, r.ending);
            if (passed) passed->push_back(rest);
        }
        out.push_back(r);
    }
    return out;
}

TEST(AddressBookCsv, ReadsRecordsWithTheirEndings)
{
    const auto records = readAll("\xEF\xBB\xBFname,address\r\n\"a\nb\",x\nlast");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].text, "name,address"); // the BOM is not text
    EXPECT_EQ(records[0].ending, "\r\n");
    EXPECT_EQ(records[1].text, "\"a\nb\",x");
    EXPECT_EQ(records[1].line, 2u);
    EXPECT_EQ(records[2].text, "last");
    EXPECT_EQ(records[2].line, 4u);
    EXPECT_EQ(records[2].ending, "");
}

TEST(AddressBookCsv, ALineOverOneMebibyteIsPassedOnNotHeld)
{
    const std::string longLine(kMaxCsvLine + 5000, 'x');
    std::vector<std::string> passed;
    const auto records = readAll("a\n" + longLine + "\r\nb\n", &passed);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[1].tooLong);
    EXPECT_EQ(records[1].line, 2u);
    // Where the record is cut is left open; only head and remainder together must make up the
    // line, with no byte lost or doubled.
    EXPECT_EQ(records[1].text.size() + passed.at(0).size(), longLine.size());
    EXPECT_EQ(records[1].ending, "\r\n");
    EXPECT_EQ(records[2].text, "b");
    EXPECT_EQ(records[2].line, 3u);
}

// What a reader hands out, written back (a BOM first when it saw one): the
// book's bytes, whatever its shape; and how many records it read.
std::pair<std::string, std::size_t> readAndWriteBack(const std::string& bytes)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::tmpfile(), std::fclose);
    std::fwrite(bytes.data(), 1, bytes.size(), in.get());
    std::rewind(in.get());
    CsvReader reader(in.get());
    std::string out;
    std::size_t records = 0;
    CsvReader::Record r;
    while (reader.next(r)) {
        // The mark is written inside the loop, before the first record only, so a book with a mark
        // and no record would come back empty.
        if (records++ == 0 && reader.hadBom) out += "\xEF\xBB\xBF";
        out += r.text;
        if (r.tooLong) reader.passRest([&](std::string_view s) { out += s; }, r.ending);
        // A CR of the line ending left in the record would stand before the added columns.
        if (!r.ending.empty() && !out.empty() && out.back() == '\r') out += "<stray CR>";
        out += r.ending;
    }
    return { out, records };
}

TEST(AddressBookCsv, EveryBookComesBackWhole)
{
    // At about 41 bytes a line, 40,000 lines make a quoted field of some 1.6 MB, so this record
    // goes over the bound in the middle of its quotes.
    std::string memo = "id,\"";
    for (int i = 0; i < 40000; ++i)
        memo += "memo line " + std::to_string(i) + " with \"\"quotes\"\", commas\r\n";
    memo += "end\",東京都千代田区千代田\r\n";
    const std::string exact(kMaxCsvLine, 'x');
    const struct {
        const char* name;
        std::string book;
        std::size_t records;
    } cases[] = {
        { "doubled quote before a line break", "a,\"say \"\"\nhi\",b\nnext\n", 2 },
        { "doubled quote at a field's end", "\"x\"\"\"\r\ny\r\n", 2 },
        { "0xEF alone before a line break", "\xEF\nb\n", 2 },
        { "0xEF 0xBB before a line break", "\xEF\xBB\r\nb\r\n", 2 },
        { "0xEF at the end", "\xEF", 1 },
        { "a byte order mark", "\xEF\xBB\xBFname\r\nb\r\n", 2 },
        { "a line of exactly 1 MiB and CR LF", exact + "\r\nb\r\n", 2 },
        { "a line of 1 MiB and one byte and CR LF", exact + "y\r\nb\r\n", 2 },
        { "a line of 1 MiB ending in CR without LF", exact + "\rb\r\nc\n", 2 },
        { "a quoted memo of 40,000 lines", "name,memo,address\r\n" + memo + "b,c,d\r\n", 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [back, records] = readAndWriteBack(c.book);
        // Equal bytes alone would not show a record cut in two, because the pieces written one
        // after another give the same book.
        EXPECT_EQ(records, c.records);
        EXPECT_TRUE(back == c.book) << "the book did not come back byte for byte (" << back.size() << " of "
                                    << c.book.size() << " bytes)";
    }
}

TEST(AddressBookCsv, ALongQuotedRecordIsOneRecord)
{
    std::string memo = "\"";
    for (int i = 0; i < 40000; ++i)
        memo += "line " + std::to_string(i) + " of the memo, written out long enough\n";
    memo += "\",x";
    std::vector<std::string> passed;
    const auto records = readAll("a\n" + memo + "\r\nb\n", &passed);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[1].tooLong);
    EXPECT_EQ(records[1].text.size() + passed.at(0).size(), memo.size());
    EXPECT_EQ(records[1].ending, "\r\n");
    EXPECT_EQ(records[2].text, "b");
    EXPECT_EQ(records[2].line, 40003u);
}

} // namespace
