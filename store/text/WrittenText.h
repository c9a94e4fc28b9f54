// Postal codes and addresses as people write them, in code page 932: a code
// typed with an input method or pasted from a letter, and an address written
// as on an envelope rather than as the national list records it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Why a text is not a postal code.
enum class WrittenCodeFault {
    None,
    Empty, // nothing but blanks
    Letters, // a character that is neither digit, separator nor blank
    Form, // a separator elsewhere than between the third and fourth digit, or two
    DigitCount, // digits only, but not seven of them
};

struct WrittenCode {
    std::int32_t value = 0; // the seven digits as a number, when fault is None
    WrittenCodeFault fault = WrittenCodeFault::Empty;
    bool ok() const { return fault == WrittenCodeFault::None; }
};

// A postal code as written: ASCII or full-width digits, an optional 〒 in
// front, blanks (half or full width) around, and at most one separator (a
// hyphen, a dash or the long-vowel mark input methods type for one, or a
// space) between the third and fourth of exactly seven digits.
WrittenCode ReadWrittenCode(std::string_view cp932);
std::optional<std::int32_t> ParseWrittenCode(std::string_view cp932);

// Why `typed` (UTF-8, as the user wrote it) is not a code, as one sentence in
// Japanese (UTF-8): the same words in the window and in kivona-tool.
std::string WrittenCodeMessage(std::string_view typed, WrittenCodeFault fault);

// The ASCII form of one character of a written code: '0'..'9' for a digit of
// either width, '-' for a separator, ' ' for a blank of either width, and 0
// for anything else (〒 included, as it only ever leads a code).
char WrittenCodeAscii(char32_t c);

// An address (prefecture, city and town joined, or a town alone) written as on
// an envelope: the list's bracketed notes dropped, one cut off by a field's
// length included; a floor note kept without its brackets, with the part of
// the building named before it (名駅ミッドランドスクエア（高層棟）（１階） →
// 名駅ミッドランドスクエア高層棟１階); the placeholders that stand for "the
// rest of the city" (以下に掲載がない場合, ○○市の次に番地がくる場合,
// ○○村○○村一円) dropped, leaving the city alone.
std::string CleanAddressText(std::string_view cp932Address);

// The same for an address whose place (prefecture and city) and town are
// apart, as in a town record. A town that begins inside a note (the list
// splits a long note over several lines; the lines after the first start
// in the middle of it) loses that part too, which the joined text cannot
// tell from a name: 千歳市 + "５、１１３７－３、１７５２番地）" is 千歳市 alone.
std::string CleanAddressText(std::string_view cp932Place, std::string_view cp932Town);
