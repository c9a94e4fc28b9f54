// Folding of code page 932 text for the loose free-text search: the ways of
// writing one name or reading that a person treats as the same become the
// same sequence of folded characters (UTF-16 code units, one per character).
//
// Both kinds of folding make full-width and half-width letters, digits and
// katakana one (half-width kana with its voicing mark becomes the voiced
// letter), hiragana and katakana one, the long-vowel mark and the hyphen-like
// dashes one, and drop spaces. Folding for names also makes the place-name
// ケ/ヶ/ヵ/カ and が/ガ one, as 霞が関, 霞ヶ関 and 霞ケ関 are the same place;
// in readings those are different sounds and stay apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class FoldFor { Names, Readings };

std::u16string FoldText(std::string_view cp932, FoldFor kind);

// The same into `out`, which has room for cp932.size() units (folding never
// makes a text longer); the number of units written.
std::size_t FoldTextInto(std::string_view cp932, FoldFor kind, char16_t* out);

// The characters (one or two code page 932 bytes each) of which a text must
// hold at least one, as bytes anywhere in it, for its folding to contain
// `unit`: a quick test that lets a search skip folding most texts.
std::vector<std::string> FoldSources(char16_t unit, FoldFor kind);

// Readings are written in half-width katakana, one byte a character. Over such
// bytes alone (no lead byte, no space), folding for readings goes byte for
// byte, a voiced letter staying letter and mark, so the folded text can be
// searched for in bytes without folding into UTF-16 at all.
class ReadingBytes {
public:
    // For a text folded for readings.
    explicit ReadingBytes(std::u16string_view folded);

    // False when the text cannot be searched for in bytes (it holds a lone voicing mark).
    bool usable() const { return usable_; }
    // False when no text of single bytes can hold it.
    bool possible() const { return possible_; }

    // The byte form of `raw` into `out` (room for raw.size() bytes); false
    // when `raw` needs folding proper. A text that follows another in the
    // same buffer (`follows`) must not start with a voicing mark, which
    // folding would not join to the letter before.
    bool fold(std::string_view raw, bool follows, char* out) const;

    // Whether byte forms joined in `haystack` hold the text, starting at or after `from`.
    bool foundIn(std::string_view haystack, std::size_t from) const;

    // The length of the text in bytes.
    std::size_t size() const { return needle.size(); }

    // For a text of at most eight bytes: the test of one town in a single
    // pass over its raw bytes, with the byte forms of its city before it as a
    // word (`window`, the last byte lowest; see windowOf) and their number
    // (`before`). 1 held, 0 not, -1 when the town needs folding proper.
    static constexpr std::size_t kWindowBytes = 8;
    int foundAfter(std::uint64_t window, std::size_t before, std::string_view town) const;
    static std::uint64_t windowOf(std::string_view forms);

private:
    const std::array<std::uint16_t, 256>& form; // per byte: its byte form, or above 0xFF: needs folding
    unsigned char voicedMark = 0, semiVoicedMark = 0;
    bool usable_ = true;
    bool possible_ = true; // false: some letter of the text is no single byte nor letter and mark
    std::string needle;
    // The marks that would join the needle's last letter into another one.
    bool lastTakesVoiced = false, lastTakesSemiVoiced = false;
    // The needle as a word like a window, and the bytes of a window it covers.
    std::uint64_t packed = 0, mask = 0;
};
