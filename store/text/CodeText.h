// The texts of codes and hit lines: a typed number read, a stored code
// written as seven digits, a hit line split. Code page 932 bytes in and out;
// messages in UTF-8.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// A decimal integer in the signed 32-bit range (optional sign, digits only);
// anything else throws StoreError naming the text. The lookup reads a typed
// code with it; the importer reads the list's numbers.
std::int32_t StrToInt(std::string_view text);
// The message StrToInt throws, for a text given as UTF-8: the window says it of
// a typed code that code page 932 cannot even hold.
std::string NotAnIntegerMessage(std::string_view utf8Text);

// "062-0931": seven digits with leading zeros, split three and four. A stored
// code outside 0 … 9999999 is a damaged record: StoreError.
std::string FormatZipCode(std::int32_t zip);
// "0620931": the code of a hit line; the same range.
std::string FormatZip7(std::int32_t zip);
// Splits a hit line at its first comma into "062-0931" and the address.
void SplitHitLine(std::string_view line, std::string& zipWithHyphen, std::string& address);

// Index of the first item after `current` (or from 0 when current < 0) whose
// text contains `text`, byte-wise; -1 when none does or the text is empty.
int FindNextContaining(const std::vector<std::string>& items, int current, std::string_view text);

// Byte-wise substring test; an empty needle is never contained.
inline bool contains(std::string_view haystack, std::string_view needle)
{
    return !needle.empty() && haystack.size() >= needle.size()
        && ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}
