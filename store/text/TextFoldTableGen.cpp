// Writes the loose search's fold tables, built from the rules in
// TextFoldRules.h, as C++ source: what every code page 932 byte and pair folds
// to, and for each folded letter the characters that fold to it. The programs
// then start without building them (tens of thousands of characters, sorted).
#include "text/TextFoldRules.h"

#include <cstdio>
#include <string>

using namespace textfoldrules;

namespace {

// Appends one table entry in hex, so the output stays plain ASCII whatever the letter. The longest
// entry, "0xffff," with its separator, is 8 characters and fits the buffer with its terminator.
void appendUnit(std::string& text, char16_t u, bool endOfRow)
{
    char number[16];
    std::snprintf(number, sizeof number, "0x%x,%s", static_cast<unsigned>(u), endOfRow ? "\n" : " ");
    text += number;
}

} // namespace

// Builds the whole source text in memory and opens the output only once it is complete. Exit code
// 2 means wrong usage, 1 that the output could not be written.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    // Static because the pair tables alone take 3 * 60 * 256 units of two bytes, about 92 KB,
    // which is a lot for a stack.
    static const FoldTable table;
    std::string text = "// Made at build time by TextFoldTableGen from TextFoldRules.h.\n"
                       "// Per byte its row in kFoldPairs, -1 for a byte that stands alone.\n"
                       "constexpr std::int8_t kFoldLead[256] = {\n";
    char number[64];
    for (int c = 0; c < 256; ++c) {
        std::snprintf(number, sizeof number, "%d,%s", table.lead[c], c % 16 == 15 ? "\n" : " ");
        text += number;
    }
    text += "};\n// Per kind (Names, Readings, RomajiReadings) what each single byte folds to.\n"
            "constexpr char16_t kFoldSingle[kKinds][256] = {\n";
    for (int kind = 0; kind < kKinds; ++kind) {
        text += "{\n";
        for (int c = 0; c < 256; ++c)
            appendUnit(text, table.single[kind][c], c % 8 == 7);
        text += "},\n";
    }
    // Taken from the array, so the declared size of kFoldPairs follows FoldTable if its row count
    // changes.
    const std::size_t rows = table.pairs[0].size();
    text += "};\n// Per kind, lead byte row and trail byte what each pair folds to (0xffff: no character).\n"
            "constexpr char16_t kFoldPairs[kKinds]["
        + std::to_string(rows) + "][256] = {\n";
    for (int kind = 0; kind < kKinds; ++kind) {
        text += "{\n";
        for (std::size_t row = 0; row < rows; ++row) {
            text += "{\n";
            for (int trail = 0; trail < 256; ++trail)
                appendUnit(text, table.pairs[kind][row][trail], trail % 8 == 7);
            text += "},\n";
        }
        text += "},\n";
    }
    text += "};\n// The letters ウ to ホ with ゛ and with ゜, 0 where they have none.\n";
    // Pointers, so the list does not copy the arrays.
    for (const auto& [name, letters] :
        { std::pair { "kFoldVoiced", &table.voiced }, { "kFoldSemiVoiced", &table.semiVoiced } }) {
        text += "constexpr char16_t " + std::string(name) + "[" + std::to_string(letters->size()) + "] = {\n";
        for (std::size_t k = 0; k < letters->size(); ++k)
            appendUnit(text, (*letters)[k], k % 8 == 7);
        text += "};\n";
    }
    text += "// Every character by each letter it may fold to, sorted by letter: kind k's\n"
            "// from kFoldSourceStart[k] up to kFoldSourceStart[k + 1].\n"
            "constexpr FoldSource kFoldSources[] = {\n";
    // Running totals: kinds with 5, 3 and 4 sources would give 0, 5, 8, 12. The loop must visit
    // the kinds in kindIndex order, as each start builds on the one before and the entries are
    // written one kind after another.
    std::size_t starts[kKinds + 1] = {};
    for (const FoldFor kind : { FoldFor::Names, FoldFor::Readings, FoldFor::RomajiReadings }) {
        const SourceIndex index(table, kind);
        for (const FoldSource& s : index.sources) {
            // A plain char may be signed: without the step through unsigned char, byte 0x81 would
            // print as ffffff81. A one-byte character gets \x00 as its second byte, and its size
            // of 1 tells that it doesn't count.
            std::snprintf(number, sizeof number, "{ 0x%x, %u, { '\\x%02x', '\\x%02x' } },\n",
                static_cast<unsigned>(s.unit), static_cast<unsigned>(s.size),
                static_cast<unsigned>(static_cast<unsigned char>(s.bytes[0])),
                static_cast<unsigned>(static_cast<unsigned char>(s.bytes[1])));
            text += number;
        }
        starts[kindIndex(kind) + 1] = starts[kindIndex(kind)] + index.sources.size();
    }
    text += "};\nconstexpr std::size_t kFoldSourceStart[kKinds + 1] = { ";
    for (const std::size_t start : starts)
        text += std::to_string(start) + ", ";
    text += "};\n";
    std::FILE* out = std::fopen(argv[1], "w");
    // Buffered output may fail only when flushed, so the result of fclose counts as well.
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
