// The code page 932 boundary: the table-driven conversion must agree with the
// system's converter on every character, and never fail on cut text.
#include "text/Cp932.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <stdexcept>
#include <string>

namespace {

// The reference: the system converter, one character at a time.
std::string referenceUtf8(const std::string& cp932)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    char* src = const_cast<char*>(cp932.data());
    size_t left = cp932.size();
    char out[16];
    char* dst = out;
    size_t room = sizeof out;
    const size_t rc = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || left != 0) return {};
    return std::string(out, static_cast<size_t>(dst - out));
}

TEST(Cp932Text, EveryCharacterAsTheSystemConvertsIt)
{
    int defined = 0;
    for (int lead = 0; lead < 256; ++lead) {
        const bool isLead = IsCp932LeadByte(static_cast<unsigned char>(lead));
        for (int trail = isLead ? 0x40 : -1; trail <= (isLead ? 0xFC : -1); ++trail) {
            std::string ch(1, static_cast<char>(lead));
            if (trail >= 0) ch += static_cast<char>(trail);
            const std::string expected = referenceUtf8(ch);
            if (expected.empty()) continue;
            ++defined;
            ASSERT_EQ(Cp932ToUtf8(ch), expected) << std::hex << lead << " " << trail;
        }
    }
    EXPECT_GT(defined, 7000) << "the system converter knows code page 932";
}

TEST(Cp932Text, BrokenBytesBecomeReplacementCharacters)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        { "a lead byte cut off at the end", "\x96\x6B\x8A", "北" + replacement },
        { "a lead byte before a byte that cannot follow it", std::string("\x96\x20x", 3), replacement + " x" },
        { "an undefined single byte", "\xA0z", replacement + "z" },
        { "a NUL byte stays", std::string("a\0b", 3), std::string("a\0b", 3) },
        { "empty", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Cp932ToUtf8(c.in), c.out);
    }
}

// Where a text first stops being code page 932, as the system converter
// says it: every byte and pair, behind a run of ASCII or of half-width kana
// of every length the 16-byte steps may leave, and a lead byte cut off at
// the end.
TEST(Cp932Text, FirstByteOutsideTheCodePage)
{
    for (int lead = 0x80; lead < 256; ++lead) {
        for (int trail = 0; trail < 256; ++trail) {
            std::string pair { static_cast<char>(lead), static_cast<char>(trail) };
            const bool whole = !referenceUtf8(pair).empty();
            const bool single = !referenceUtf8(pair.substr(0, 1)).empty() && !IsCp932LeadByte(lead);
            const bool trailAlone = trail < 0x80 || !referenceUtf8(pair.substr(1)).empty();
            const std::size_t expected
                = whole ? std::string::npos : (!single ? 0 : (trailAlone ? std::string::npos : 1));
            for (const std::size_t ascii : { 0, 3, 8, 13, 16, 21, 31, 32 }) {
                for (const char before : { 'a', '\xB1' }) {
                    const std::string text = std::string(ascii, before) + pair;
                    ASSERT_EQ(FirstNonCp932(text), expected == std::string::npos ? expected : ascii + expected)
                        << std::hex << lead << " " << trail << " after " << std::dec << ascii;
                }
            }
        }
        const std::string cut = std::string(9, 'a') + static_cast<char>(lead);
        const bool alone = !referenceUtf8(cut.substr(9)).empty();
        EXPECT_EQ(FirstNonCp932(cut), alone ? std::string::npos : 9) << std::hex << lead;
    }
    EXPECT_EQ(FirstNonCp932(""), std::string::npos);
}

// The program's own words, found in the table, are what the converter makes.
TEST(Cp932Text, ConstantsAsTheConverterMakesThem)
{
    for (const char* text :
        { "以下に掲載がない場合", "アカサタナハマヤラワ", "ｱｶｻﾀﾅﾊﾏﾔﾗﾜ", "郡", "（", "～－〒", "abc 1-2", "" })
        EXPECT_EQ(Cp932Constant(text), Utf8ToCp932(text).value()) << text;
    for (const char* outside : { "𠮷", "한" })
        EXPECT_THROW(Cp932Constant(outside), std::logic_error) << outside;
}

TEST(Cp932Text, RoundTripAndCharactersOutsideTheCodePage)
{
    const std::string text = "北海道札幌市中央区ｻｯﾎﾟﾛ（１、２丁目）～";
    const auto bytes = Utf8ToCp932(text);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(Cp932ToUtf8(*bytes), text);
    EXPECT_FALSE(Utf8ToCp932("𠮷野家").has_value()) << "a character code page 932 lacks";
    EXPECT_FALSE(Utf8ToCp932("\xFF").has_value()) << "bytes that are not UTF-8";
}

} // namespace
