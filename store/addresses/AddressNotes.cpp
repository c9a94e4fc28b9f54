/*
 * Turns the text of a town's note into a Note and then scores a list row by how well the written
 * numbers fit it. Parsing cuts the text at its commas, and each piece becomes either a pair of
 * bounds with one number per level, a sequence of numbers, or a plain name. Scoring compares the
 * written numbers with those bounds from 丁目 downwards and returns a value of Fit. The bounds carry
 * the meaning between the two halves: -1 marks a level the note does not mention, and LONG_MAX an
 * open end.
 */
#include "addresses/AddressNotes.h"

#include <climits>

using namespace addressdetail;

namespace {

// 「１～１９丁目」, 「４００－２番地」, 「１０００番地以上」, 「３丁目２８３番以上」,
// 「２丁目１番１～２３号」, 「第１地割～第５地割」. Numbers without a unit are
// left at level -1 in `pending` order for the caller to place.
bool parseNumericItem(U16View text, NoteItem& item, int defaultLevel)
{
    const Words& w = words();
    {
        // Three numbers or more with dashes name one address.
        std::size_t j = 0;
        long value = 0;
        std::vector<long> sequence;
        while (readNumber(text, j, value)) {
            sequence.push_back(value);
            if (!startsWith(text.substr(j), w.dash)) break;
            ++j;
        }
        // Two numbers, or anything left after them, go on to the bounds below, which start again
        // from the first character: 400-2番地 is a 番地 with its branch, not a sequence. A sequence
        // leaves low and high at kNoBound.
        if (sequence.size() >= 3 && j == text.size()) {
            item.sequence = std::move(sequence);
            item.numeric = true;
            return true;
        }
    }
    std::size_t i = 0;
    struct Token {
        long value;
        int level; // -1: no unit written
        bool dashNext; // 「４００－２」: the next number is the one after the dash
    };
    // Reads numbers with their units from i until no number follows, and fails only when there was
    // not even one. Units are recorded as written; place() settles the missing ones once both
    // bounds are known.
    auto readBound = [&](std::vector<Token>& tokens) {
        for (;;) {
            if (startsWith(text.substr(i), u"第")) ++i;
            long value = 0;
            if (!readNumber(text, i, value)) return !tokens.empty();
            Token t { value, -1, false };
            if (startsWith(text.substr(i), w.chome) || startsWith(text.substr(i), u"地割")) {
                i += 2;
                t.level = ChomeLevel;
            } else if (startsWith(text.substr(i), u"丁")) {
                i += 1;
                t.level = ChomeLevel;
            } else if (startsWith(text.substr(i), u"番地")) {
                i += 2;
                t.level = BanchiLevel;
            } else if (startsWith(text.substr(i), u"番")) {
                i += 1;
                t.level = BanchiLevel;
            } else if (startsWith(text.substr(i), u"号")) {
                i += 1;
                t.level = GoLevel;
            }
            if (startsWith(text.substr(i), w.dash) || startsWith(text.substr(i), w.no)) {
                ++i;
                t.dashNext = true;
            }
            tokens.push_back(t);
        }
    };
    std::vector<Token> low, high;
    if (!readBound(low)) return false;
    bool range = false, atLeast = false, atMost = false;
    if (startsWith(text.substr(i), w.tilde) || startsWith(text.substr(i), u"〜")) {
        ++i;
        range = true;
        if (i < text.size() && !readBound(high)) return false;
        if (high.empty()) atLeast = true; // 「１０－」 left open
    }
    if (startsWith(text.substr(i), u"以上")) {
        i += 2;
        atLeast = true;
    } else if (startsWith(text.substr(i), u"以下")) {
        i += 2;
        atMost = true;
    }
    // Text left over, such as a word after the number, means the piece is no range; parseNote then
    // keeps the whole piece as a name.
    if (i != text.size()) return false;

    // Both steps pass over SubLevel, which belongs to a number written after the dash of a 番地.
    const auto down = [](int level) { return level == ChomeLevel ? BanchiLevel : GoLevel; };
    const auto up = [](int level) { return level == GoLevel ? BanchiLevel : ChomeLevel; };
    // Levels for the numbers written without a unit: from the unit after
    // them, else the one before them, else the other bound's.
    auto place = [&](std::vector<Token>& tokens, const std::vector<Token>* other) {
        // Right to left, so that a unit reaches the number before it. In 400-2番地 the 2 carries the
        // unit; 400 takes BanchiLevel from it, and the 2 is stored below at SubLevel, giving -1,
        // 400, 2, -1.
        for (std::size_t k = tokens.size(); k-- > 0;) {
            Token& t = tokens[k];
            if (t.level >= 0 || (k > 0 && tokens[k - 1].dashNext)) continue;
            if (t.dashNext && k + 1 < tokens.size() && tokens[k + 1].level >= 0)
                t.level = tokens[k + 1].level; // 「４００－２番地」
            else if (!t.dashNext && k + 1 < tokens.size() && tokens[k + 1].level >= 0)
                t.level = up(tokens[k + 1].level);
        }
        // Left to right for what is still open. In 2丁目1番1～23号 the last 1 of the low bound follows
        // a 番 and becomes a 号; in 1～19丁目 the lone 1 has nothing before it and takes 丁目 from the
        // high bound.
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            Token& t = tokens[k];
            if (t.level >= 0 || (k > 0 && tokens[k - 1].dashNext)) continue;
            if (k > 0 && tokens[k - 1].level >= 0)
                t.level = down(tokens[k - 1].level);
            else if (other && !other->empty() && other->front().level >= 0)
                t.level = other->front().level;
            else
                t.level = defaultLevel;
        }
        Bound bound = kNoBound;
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            const Token& t = tokens[k];
            if (k > 0 && tokens[k - 1].dashNext) {
                const int head = tokens[k - 1].level;
                bound[head == BanchiLevel ? SubLevel : down(head)] = t.value;
            } else if (t.level >= 0 && t.level < LevelCount) {
                bound[t.level] = t.value;
            }
        }
        return bound;
    };
    item.low = place(low, &high);
    if (!high.empty()) {
        item.high = place(high, nullptr);
        // The high bound shares the low one's levels above its own first.
        int first = LevelCount;
        for (int l = LevelCount; l-- > 0;)
            if (item.high[l] >= 0) first = l;
        // For 2丁目1番1～23号 the high bound is read as 号 23 alone; copying the levels above makes it
        // 2, 1, -1, 23. Without them it would set no limit on 丁目 and 番地.
        for (int l = 0; l < first; ++l)
            item.high[l] = item.low[l];
    } else {
        item.high = item.low;
    }
    int last = -1;
    for (int l = 0; l < LevelCount; ++l)
        if (item.low[l] >= 0) last = l;
    // Only the deepest level named is opened, so 3丁目283番以上 runs from 3, 283 to 3, LONG_MAX and
    // stays within 3丁目.
    if (atLeast && last >= 0) {
        item.high = item.low;
        item.high[last] = LONG_MAX;
    }
    // The high bound already equals the number written, so 10番地以下 becomes 0 to 10.
    if (atMost && last >= 0) item.low[last] = 0;
    (void)range;
    item.numeric = true;
    return true;
}

enum class Within { Yes, No, Unknown };

// Whether the written numbers lie within a note's range of 丁目, 番地 and 号.
Within withinItem(const NoteItem& item, const WrittenNumbers& numbers)
{
    std::array<std::optional<long>, LevelCount> written;
    const auto& n = numbers.numbers;
    // When the note speaks of 丁目, the written numbers count by position from the 丁目 on: the next
    // is the 番地, and the one after stands for both the branch and the 号, since either may be
    // meant. If none carries the unit 丁目, counting starts at the first number.
    if (item.low[ChomeLevel] >= 0 || item.high[ChomeLevel] >= 0) {
        written[ChomeLevel] = numbers.chome();
        std::size_t at = 0;
        for (std::size_t i = 0; i < n.size(); ++i)
            if (n[i].unit == WrittenNumbers::Number::Chome) {
                at = i;
                break;
            }
        if (written[ChomeLevel]) {
            if (at + 1 < n.size()) written[BanchiLevel] = n[at + 1].value;
            if (at + 2 < n.size()) written[SubLevel] = written[GoLevel] = n[at + 2].value;
        }
    } else if (const auto banchi = numbers.banchi()) {
        written[BanchiLevel] = banchi->first;
        // The 0 is stored as a value, not left empty, so that a plain 400 compares as less than
        // 400-2 and falls outside it instead of being Unknown.
        written[SubLevel] = banchi->second; // 0: none written
        if (banchi->second != 0) written[GoLevel] = banchi->second;
    }
    enum Order { Less, Equal, Greater, Unknown };
    // Compares level by level, and the first difference decides. A level that only the other bound
    // names counts as 0 in the low bound and LONG_MAX in the high one: for 400-2番地～410番地, a
    // written 410-5 still lies within. Unknown means that all levels before were equal and the
    // next number was not written.
    auto compare = [&](const Bound& bound, long missing) {
        for (int l = 0; l < LevelCount; ++l) {
            if (item.low[l] < 0 && item.high[l] < 0) continue;
            const long b = bound[l] >= 0 ? bound[l] : missing;
            if (!written[l]) return Unknown;
            if (*written[l] != b) return *written[l] < b ? Less : Greater;
        }
        return Equal;
    };
    const Order low = compare(item.low, 0), high = compare(item.high, LONG_MAX);
    if (low == Less || high == Greater) return Within::No;
    if (low == Unknown || high == Unknown) return Within::Unknown;
    return Within::Yes;
}

} // namespace

// Notes with a fixed wording are recognised first, then a floor in the last bracket, and only the
// remainder is split at commas. Fallback is not among the kinds it returns.
Note addressdetail::parseNote(U16View text)
{
    const Words& w = words();
    Note note;
    if (text.empty()) return note;
    if (text == w.other) {
        note.kind = Note::Other;
        return note;
    }
    if (text == w.exceptBuildings) {
        note.kind = Note::ExceptBuildings;
        return note;
    }
    // A building's floor, after any other note on it: 「（高層棟）（１階）」.
    const auto lastOpen = text.rfind(w.open);
    const U16View last = lastOpen == U16View::npos ? text : text.substr(lastOpen + 1);
    if (last == w.floorUnknown) {
        note.kind = Note::FloorUnknown;
        return note;
    }
    if (last.size() >= 2 && last.back() == u'階') {
        std::size_t i = 0;
        long value = 0;
        // The number must fill everything before 階; other wordings that end in 階 go on to the list
        // of items.
        if (readNumber(last, i, value) && i + 1 == last.size()) {
            note.kind = Note::Floor;
            note.floor = value;
            return note;
        }
    }
    if (text == w.chome) {
        note.kind = Note::ChomeOnly;
        return note;
    }
    if (text == u"番地") {
        note.kind = Note::BanchiOnly;
        return note;
    }
    note.kind = Note::Items;
    std::vector<U16View> pieces;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(w.comma, start);
        if (end == U16View::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    note.items.resize(pieces.size());
    // 「１、３、５～７丁目」: numbers without a unit take the next item's.
    int level = BanchiLevel;
    // Read from the last piece back, because the unit stands at the end: in 1、3、5～7丁目 the last
    // piece sets ChomeLevel, and 3 and then 1 are read with it. With no unit in the note, numbers
    // count as 番地.
    for (std::size_t k = pieces.size(); k-- > 0;) {
        NoteItem& item = note.items[k];
        if (!parseNumericItem(pieces[k], item, level)) {
            item = NoteItem {};
            item.name = U16(pieces[k]);
            continue;
        }
        if (pieces[k].find_first_of(u"丁番号割") != U16View::npos && item.firstLevel() < LevelCount)
            level = item.firstLevel();
    }
    // 「２丁目１番１～２３号、２番」: the 番 is of the 丁目 before it.
    for (std::size_t k = 1; k < note.items.size(); ++k) {
        NoteItem& item = note.items[k];
        const NoteItem& before = note.items[k - 1];
        if (!item.numeric || !before.numeric || !item.sequence.empty() || !before.sequence.empty()) continue;
        int deepest = -1;
        for (int l = 0; l < LevelCount; ++l)
            if (before.low[l] >= 0) deepest = l;
        // A piece takes upper levels only if the one before reaches at least as deep as it starts.
        // After 2丁目1番1～23号, 2番 becomes 2, 2; after 1～3丁目, 5番地 stays by itself. A level that is a
        // range gives no single number and is not copied. Going forward lets a third piece inherit
        // through the second.
        if (deepest < item.firstLevel()) continue;
        for (int l = 0; l < item.firstLevel(); ++l)
            if (before.low[l] >= 0 && before.low[l] == before.high[l]) item.low[l] = item.high[l] = before.low[l];
    }
    return note;
}

// Scores one row, the higher the better. For a list of items the first numeric match returns at
// once; names are gathered over the whole list, and the row is Excluded only if each item could be
// checked and failed.
int addressdetail::noteFit(const Note& note, const WrittenNumbers& numbers, U16View written)
{
    switch (note.kind) {
    case Note::None:
        return Plain;
    case Note::Other:
    case Note::Fallback:
        return Open;
    case Note::ChomeOnly:
        if (numbers.chomeWritten()) return Fits;
        return numbers.banchiWritten() ? Excluded : Open;
    case Note::BanchiOnly:
        if (numbers.chomeWritten()) return Excluded;
        return numbers.banchiWritten() ? Fits : Open;
    case Note::ExceptBuildings:
        return Plain;
    case Note::Floor:
    case Note::FloorUnknown:
        return Excluded; // buildings are matched by their names
    case Note::Items:
        break;
    }
    // Cleared by an item the written text cannot settle, namely a name or a range with too few
    // numbers written. The row then stays Open, behind a row without a note but not ruled out.
    bool decided = true;
    int named = -1;
    for (const NoteItem& item : note.items) {
        if (!item.numeric) {
            // The length is capped at 999 so that Fits plus a name stays below FloorFits.
            if (!item.name.empty() && written.find(item.name) != U16View::npos)
                named = std::max(named, static_cast<int>(std::min<std::size_t>(item.name.size(), 999)));
            decided = false;
            continue;
        }
        if (!item.sequence.empty()) {
            // 「１－３－４」: the address itself, number for number.
            if (numbers.numbers.size() < item.sequence.size()) {
                decided = false;
                continue;
            }
            // Units are ignored and further numbers may follow: 1-3-4-201 fits the note 1-3-4.
            if (std::equal(item.sequence.begin(), item.sequence.end(), numbers.numbers.begin(),
                    [](long a, const WrittenNumbers::Number& b) { return a == b.value; }))
                return Fits;
            continue;
        }
        switch (withinItem(item, numbers)) {
        case Within::Yes:
            return Fits;
        case Within::Unknown:
            decided = false;
            break;
        case Within::No:
            break;
        }
    }
    if (named >= 0) return Fits + named;
    return decided ? Excluded : Open;
}
