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

#include <cstddef>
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
