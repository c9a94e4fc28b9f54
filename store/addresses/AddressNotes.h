// The grammar of the notes the national list writes after a town's name
// (（１～１９丁目）, （次のビルを除く）, （地階・階層不明）, （その他）,
// （以下に掲載がない場合）), and how well written numbers fit a note.
// Internal to the address room.
#pragma once

#include "addresses/AddressText.h"

#include <array>
#include <vector>

namespace addressdetail {

// One piece of a note on a town: a range of 丁目, 番地 and 号, or a name.
// A bound gives a number per level (丁目 or 地割, 番地, the number after its
// dash, 号), -1 where it says nothing; the written address lies within the
// bounds when it does at the levels they name, compared in order.
enum Level { ChomeLevel, BanchiLevel, SubLevel, GoLevel, LevelCount };
using Bound = std::array<long, LevelCount>;
constexpr Bound kNoBound { -1, -1, -1, -1 };

struct NoteItem {
    bool numeric = false;
    Bound low = kNoBound, high = kNoBound;
    std::vector<long> sequence; // 「１－１－８」: one address's numbers
    U16 name;

    int firstLevel() const
    {
        for (int l = 0; l < LevelCount; ++l)
            if (low[l] >= 0 || high[l] >= 0) return l;
        return LevelCount;
    }
};

struct Note {
    enum Kind { None, Other, Fallback, ExceptBuildings, Floor, FloorUnknown, ChomeOnly, BanchiOnly, Items } kind = None;
    long floor = 0;
    std::vector<NoteItem> items;
};

// The note of a town (the text within its brackets), read.
Note parseNote(U16View text);

// Where a note leaves a row: the higher the better; Excluded rules it out.
// A name of a note found in the text adds its length, so that the longest
// street named decides between two rows of a Kyoto town.
enum Fit { Excluded = -1000, Open = 1000, Plain = 2000, Fits = 3000, FloorFits = 4000 };

// Where a note leaves a row of the town found, for the text after the city
// (`written`) and the numbers after the town.
int noteFit(const Note& note, const WrittenNumbers& numbers, U16View written);

} // namespace addressdetail
