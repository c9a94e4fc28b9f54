/*
 * Reads a decimal number from text, writes a stored code as digits, splits a hit line and searches
 * a list. The two code writers share FormatZip7, so its range check covers the hyphenated form
 * too. A bad number or a code out of range leaves as StoreError.
 */
#include "text/CodeText.h"

#include "base/StoreError.h"
#include "text/Cp932.h"

#include <cstdint>
#include <limits>
#include <string>

std::string NotAnIntegerMessage(std::string_view utf8Text)
{
    return "'" + std::string(utf8Text) + "' は有効な整数値ではありません。";
}

std::int32_t StrToInt(std::string_view text)
{
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // One past the int32 maximum, 2147483648, so that -2147483648 can be collected before its sign
    // is applied. Stopping beyond it keeps value * 10 far inside 64 bits.
    constexpr std::int64_t limit = std::int64_t { std::numeric_limits<std::int32_t>::max() } + 1;
    std::int64_t value = 0;
    bool ok = !digits.empty();
    for (const char c : digits) {
        if (c < '0' || c > '9' || value > limit) {
            ok = false;
            break;
        }
        value = value * 10 + (c - '0'); // leading zeros may be many; the value stays bounded
    }
    if (negative) value = -value;
    if (!ok || value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw StoreError(NotAnIntegerMessage(Cp932ToUtf8(text)));
    return static_cast<std::int32_t>(value);
}

namespace {

// Copy(s, index, count): 1-based index, an index or count outside the string clamped to it.
std::string copyOf(const std::string& s, std::int64_t index, std::int64_t count)
{
    if (index < 1) index = 1;
    // substr throws for a start beyond the end; a code too short for its second part gives an
    // empty one instead.
    if (count <= 0 || index > static_cast<std::int64_t>(s.size())) return {};
    return s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

} // namespace

std::string FormatZipCode(std::int32_t zip)
{
    const std::string digits = FormatZip7(zip);
    return digits.substr(0, 3) + "-" + digits.substr(3);
}

std::string FormatZip7(std::int32_t zip)
{
    if (zip < 0 || zip > 9999999)
        throw StoreError("データファイル town.dat が壊れています（郵便番号 " + std::to_string(zip)
            + " は 7 桁に収まりません）。一覧を取り込み直すと直ります。");
    std::string digits = std::to_string(zip);
    // The range check leaves one to seven digits, so the unsigned 7 - size cannot wrap: 620931
    // gets one zero, 0620931.
    digits.insert(0, 7 - digits.size(), '0');
    return digits;
}

void SplitHitLine(std::string_view line, std::string& zipWithHyphen, std::string& address)
{
    // The comma byte is below 0x40, so it is no trail byte of a double-byte character. Without a
    // comma the whole line is the address and the code becomes "-".
    const std::size_t comma = line.find(',');
    const std::string code(comma == std::string_view::npos ? std::string_view() : line.substr(0, comma));
    address.assign(comma == std::string_view::npos ? line : line.substr(comma + 1));
    zipWithHyphen = copyOf(code, 1, 3) + "-" + copyOf(code, 4, 4);
}

int FindNextContaining(const std::vector<std::string>& items, int current, std::string_view text)
{
    if (text.empty()) return -1;
    // The search ends at the last item and does not wrap round.
    for (std::size_t i = current < 0 ? 0 : static_cast<std::size_t>(current) + 1; i < items.size(); ++i)
        if (contains(items[i], text)) return static_cast<int>(i);
    return -1;
}
