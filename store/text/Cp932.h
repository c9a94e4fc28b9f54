// The one boundary between the data's code page 932 and Unicode (UTF-8).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The first byte of a double-byte character.
constexpr bool IsCp932LeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Bytes that are not valid code page 932 (a double-byte character cut in half
// by a field's byte limit, say) become U+FFFD instead of failing.
std::string Cp932ToUtf8(std::string_view cp932);

// The room Cp932ToUtf8 needs for the UTF-8 of `cp932Bytes` bytes.
constexpr std::size_t Cp932Utf8Room(std::size_t cp932Bytes)
{
    return 3 * cp932Bytes + 8;
}
// The same into `out`, which has Cp932Utf8Room(cp932.size()) bytes; returns
// the bytes written. For output converted block by block into one buffer.
std::size_t Cp932ToUtf8(std::string_view cp932, char* out);

// Well-formed UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

// Empty optional when the text holds a character that code page 932 lacks.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);
// The program's own texts (「以下に掲載がない場合」, 郡), found in the code
// page's table: no converter to load for a few words. A character the code
// page lacks is a fault of the program: std::logic_error.
std::string Cp932Constant(std::string_view utf8);

// The Unicode code point of the character that starts `cp932` and its length
// in bytes; code point 0 (length 1) when the bytes are not a character of the
// code page or the text is empty.
struct Cp932Char {
    char32_t codePoint = 0;
    std::size_t size = 1;
};
Cp932Char DecodeCp932Char(std::string_view cp932);
// The offset of the first byte in `cp932` that starts no character of the
// code page (a lead byte without a trail byte at the end counts), npos when
// every byte belongs to one.
std::size_t FirstNonCp932(std::string_view cp932);
