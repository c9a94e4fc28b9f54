// Postal codes and addresses as people write them.
#include "text/Cp932.h"
#include "text/WrittenText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns the UTF-8 literals of this file into the bytes the functions under test take. ASSERT
// cannot be used in a function that returns a value, so a bad literal is recorded as a failure and
// the test goes on with an empty string.
std::string cp932(const std::string& utf8)
{
    const auto bytes = Utf8ToCp932(utf8);
    if (!bytes) ADD_FAILURE() << "not code page 932: " << utf8;
    return bytes.value_or("");
}

TEST(WrittenCode, TheFormsPeopleWrite)
{
    using F = WrittenCodeFault;
    // The value counts only with F::None; the failing rows carry a 0 that is not compared.
    struct Case {
        const char* in;
        std::int32_t value;
        F fault;
    };
    // A hyphen or space may stand only between the third and fourth digit, and just one of them:
    // "10-00001" has seven digits but fails as Form, while "100-00011" is split correctly and
    // fails as DigitCount. A leading zero is lost in the number, so 0600000 reads as 600000. The
    // twenty nines would not fit in 32 bits and must still come back as a wrong digit count.
    const Case cases[] = {
        { "1000001", 1000001, F::None },
        { "0600000", 600000, F::None },
        { "100-0001", 1000001, F::None },
        { "１０００００１", 1000001, F::None },
        { "１００－０００１", 1000001, F::None },
        { "100‐0001", 1000001, F::None },
        { "１００ー０００１", 1000001, F::None },
        { "100ｰ0001", 1000001, F::None },
        { "100 0001", 1000001, F::None },
        { "１００　０００１", 1000001, F::None },
        { "〒100-0001", 1000001, F::None },
        { "〒 １００－０００１", 1000001, F::None },
        { " \t　〒1000001　 ", 1000001, F::None },
        { "", 0, F::Empty },
        { "　 ", 0, F::Empty },
        { "〒", 0, F::Empty },
        { "100-000a", 0, F::Letters },
        { "１００ー０００Ｘ", 0, F::Letters },
        { "〒〒1000001", 0, F::Letters },
        { "1000001〒", 0, F::Letters },
        { "100_0001", 0, F::Letters },
        { "10-00001", 0, F::Form },
        { "1000-001", 0, F::Form },
        { "-1000001", 0, F::Form },
        { "100--0001", 0, F::Form },
        { "100 - 0001", 0, F::Form },
        { "100000", 0, F::DigitCount },
        { "10000011", 0, F::DigitCount },
        { "100-00011", 0, F::DigitCount },
        { "99999999999999999999", 0, F::DigitCount },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Both readers get the same bytes: ReadWrittenCode says why a code is refused,
        // ParseWrittenCode only that it is.
        const WrittenCode code = ReadWrittenCode(cp932(c.in));
        EXPECT_EQ(code.fault, c.fault);
        if (c.fault == F::None) {
            EXPECT_EQ(code.value, c.value);
            EXPECT_EQ(ParseWrittenCode(cp932(c.in)), c.value);
        } else {
            EXPECT_FALSE(ParseWrittenCode(cp932(c.in)).has_value());
        }
    }
}

TEST(WrittenCode, BytesThatAreNoCharacterAreNoDigits)
{
    // 吹 is 0x90 0x81 and ０ is 0x82 0x4F: the bytes "\x82O" inside them must not read as a digit.
    EXPECT_EQ(ReadWrittenCode("100\x90\x82O0001").fault, WrittenCodeFault::Letters);
    // Six digits and half a character: ignoring the stray byte would report DigitCount instead.
    EXPECT_EQ(ReadWrittenCode("100000\x82").fault, WrittenCodeFault::Letters) << "a lead byte cut off";
}

TEST(WrittenCode, OneCharacterInAscii)
{
    // The result 0 is the null character, meaning no counterpart, and differs from '0'. The last
    // row is the kanji for one, which looks much like the long vowel mark that does count as a
    // hyphen. 〒 gives 0 too, although ReadWrittenCode accepts one in front.
    const std::pair<char32_t, char> cases[] = {
        { U'7', '7' },
        { U'０', '0' },
        { U'９', '9' },
        { U'－', '-' },
        { U'ー', '-' },
        { U'ｰ', '-' },
        { U'‐', '-' },
        { U'-', '-' },
        { U'　', ' ' },
        { U' ', ' ' },
        { U'〒', 0 },
        { U'a', 0 },
        { U'Ａ', 0 },
        { U'一', 0 },
    };
    // The cast prints the code point as a number when a row fails.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(WrittenCodeAscii(in), out) << static_cast<std::uint32_t>(in);
}

// A bracketed note is dropped, except a floor or a building part, which loses only its brackets:
// （１階） becomes １階. A bracket that never closes drops the rest of the text. 一円 goes where it
// follows a repeated village name, as in 鳴沢村鳴沢村一円, but stays in 多賀町一円.
TEST(AddressText, AsOnAnEnvelope)
{
    struct Case {
        std::string in, out;
    };
    // Real rows of the national list, prefecture, city and town joined, and towns alone.
    const Case cases[] = {
        { "東京都千代田区千代田", "東京都千代田区千代田" },
        { "北海道札幌市中央区以下に掲載がない場合", "北海道札幌市中央区" },
        { "以下に掲載がない場合", "" },
        { "北海道札幌市中央区大通西（１～１９丁目）", "北海道札幌市中央区大通西" },
        { "宮城県仙台市青葉区中央（次のビルを除く）", "宮城県仙台市青葉区中央" },
        { "栃木県小山市神鳥谷（番地）", "栃木県小山市神鳥谷" },
        { "北海道札幌市南区藤野（その他）", "北海道札幌市南区藤野" },
        { "東京都渋谷区恵比寿恵比寿ガーデンプレイス（１階）", "東京都渋谷区恵比寿恵比寿ガーデンプレイス１階" },
        { "恵比寿ガーデンプレイス（３８階）", "恵比寿ガーデンプレイス３８階" },
        { "恵比寿ガーデンプレイス（地階・階層不明）", "恵比寿ガーデンプレイス" },
        { "名駅ミッドランドスクエア（高層棟）（１階）", "名駅ミッドランドスクエア高層棟１階" },
        { "名駅ミッドランドスクエア（高層棟）（地階・階層不明）", "名駅ミッドランドスクエア高層棟" },
        { "大江（１丁目、２丁目「６５１、６６２、６６８番地」以外、３丁目５、１）", "大江" },
        { "協和（８８－２、２７１－１０、３４３－２、４０４－１、４２７－", "協和" },
        { "奥瀬（青撫（小畳石）、十和田）", "奥瀬" },
        { "岐阜県美濃市美濃市の次に番地がくる場合", "岐阜県美濃市" },
        { "美濃市の次に番地がくる場合", "美濃市" },
        { "山梨県南都留郡鳴沢村鳴沢村一円", "山梨県南都留郡鳴沢村" },
        { "滋賀県犬上郡多賀町一円", "滋賀県犬上郡多賀町一円" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Cp932ToUtf8(CleanAddressText(cp932(c.in))), c.out);
    }
}

// With place and town passed separately, a town that is only the middle or tail of a split note
// adds nothing, and the place stays whole. The phrase naming 美濃市 again must not double the city:
// the result is 岐阜県美濃市.
TEST(AddressText, PlaceAndTownApart)
{
    struct Case {
        std::string place, town, out;
    };
    // Real rows: a long note split over three lines of the list, as the town records hold it.
    const Case cases[] = {
        { "北海道千歳市", "協和（８８－２、２７１－１０、３４３－２、４０４－１、４２７", "北海道千歳市協和" },
        { "北海道千歳市", "５、１１３７－３、１３９２、１６５７、１７５２番地）", "北海道千歳市" },
        { "青森県上北郡六戸町", "大原、沖山、上折茂「１－１３、７１－１９２を除く」）", "青森県上北郡六戸町" },
        { "京都府京都市上京区", "町東入、下長者町通堀川西入）", "京都府京都市上京区" },
        { "岐阜県美濃市", "美濃市の次に番地がくる場合", "岐阜県美濃市" },
        { "東京都渋谷区", "恵比寿恵比寿ガーデンプレイス（１階）", "東京都渋谷区恵比寿恵比寿ガーデンプレイス１階" },
        { "", "５、１７５２番地）", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.town);
        EXPECT_EQ(Cp932ToUtf8(CleanAddressText(cp932(c.place), cp932(c.town))), c.out);
    }
}

TEST(AddressText, BracketsAreCharactersNotBytes)
{
    // 堰 is 0x89 0x81; with "i" after it the bytes 0x81 0x69 spell （ across two characters.
    EXPECT_EQ(CleanAddressText("\x89\x81i\x81\x6A"), "\x89\x81i\x81\x6A");
    // A note cut off in the middle of its last character.
    const std::string cut = cp932("大江（１丁目、") + "\x82";
    // The cut takes everything from the opening bracket on, the half character included, so the
    // result ends on a whole one.
    EXPECT_EQ(CleanAddressText(cut), cp932("大江"));
}

} // namespace
