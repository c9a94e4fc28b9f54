// Folding of code page 932 text for the loose free-text search: the ways of
// writing one name or reading that a person treats as the same become the
// same sequence of folded characters (UTF-16 code units, one per character).
//
// Both kinds of folding make full-width and half-width letters, digits and
// katakana one, Latin letters lower case, hiragana and katakana one, the
// long-vowel mark and the hyphen-like dashes one, and drop spaces; a voicing
// mark then joins the letter before it (spaces between them are gone), so
// folding a folded text changes nothing.
//
// Folding for names also makes old and new forms of a character one (髙/高,
// 邊/邉/辺), reads kanji numerals up to the tens as digits (二十一 is 21), and
// makes the place-name particle one: ケ, ヶ, ヵ, カ and ガ between two kanji
// (or digits), as 霞が関, 霞ヶ関 and 霞ケ関 are the same place. Elsewhere, and
// in readings, those are different sounds and stay apart. Folding for names
// and for readings makes small kana large (ッ/ツ, ョ/ヨ), as a person types
// them either way (四ッ谷 and 四ツ谷). Folding for readings read as romaji
// keeps them small: romaji tells them apart (tokyo is トウキョウ, not トキヨシ).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class FoldFor { Names, Readings, RomajiReadings };

std::u16string FoldText(std::string_view cp932, FoldFor kind);

// The same into `out`, which has room for cp932.size() units (folding never
// makes a text longer); the number of units written.
std::size_t FoldTextInto(std::string_view cp932, FoldFor kind, char16_t* out);

// A searched text, folded as FoldText does, except that a particle at its
// start or end counts as one when the character on its other side is a kanji
// (ケ丘 finds 旭ケ丘 and 自由が丘).
std::u16string FoldSearchText(std::string_view cp932, FoldFor kind);

// The characters (one or two code page 932 bytes each) of which a text must
// hold at least one, as bytes anywhere in it, for its folding to contain
// `unit`: a quick test that lets a search skip folding most texts.
std::vector<std::string> FoldSources(char16_t unit, FoldFor kind);

// Latin letters (folded) read as romaji: Hepburn and the forms typed on a
// keyboard (shi/si, chi/ti, tsu/tu, fu/hu, ji/zi, sha/sya, a doubled consonant
// for ッ, n or nn or m before b/m/p for ン), as katakana folded for
// RomajiReadings (kyo is キョ, kiyo キヨ). Other characters stay. Empty when
// the letters are no romaji.
std::optional<std::u16string> RomajiToKana(std::u16string_view folded);

// Long vowels as romaji without marks writes them (chuo for ちゅうおう, osaka
// for おおさか): ー dropped, ウ after an o or u sound and オ after an o sound
// dropped. Over folded readings; the number of units kept in place.
std::size_t CollapseLongVowels(char16_t* units, std::size_t size);

// What a person typed (UTF-8) in code page 932 for the loose search:
// characters the code page lacks are first written as it holds them (ゔ as ヴ,
// 〜 as ～, small katakana of the extension block large). Empty when some
// character still has no form in the code page.
std::optional<std::string> LooseSearchTextToCp932(std::string_view utf8);

// A written address (UTF-8) in code page 932, as far as it goes: as for the
// loose search, and besides the dashes the code page lacks (en dash, figure
// dash) read as hyphens, compatibility ideographs in their unified forms,
// variation selectors dropped, and 〓 for any character still without a form
// (or a byte that is no UTF-8), where the reading of the address stops.
std::string WrittenTextToCp932(std::string_view utf8);
