// The one boundary between the data's code page 932 and Unicode (UTF-8).
#pragma once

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

// Empty optional when the text holds a character that code page 932 lacks.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);
