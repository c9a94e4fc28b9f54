// The one boundary between the data's code page 932 and Unicode (UTF-8).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Bytes that are not valid code page 932 (a double-byte character cut in half
// by a field's byte limit, say) become U+FFFD instead of failing.
std::string Cp932ToUtf8(std::string_view cp932);

// Empty optional when the text holds a character that code page 932 lacks.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);
