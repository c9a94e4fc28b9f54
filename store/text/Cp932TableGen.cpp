// Writes the table of every code page 932 character in UTF-8, converted by the
// system's iconv, as C++ source: the programs then start without converting
// 11,340 characters one call at a time.
#include "text/Cp932.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>
#include <string>

namespace {

// The UTF-8 of one character packed as bytes 0-2 and its length in byte 3; 0
// when the code page does not define it.
unsigned long packed(iconv_t cd, const char* in, std::size_t size)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    char out[8];
    char* dst = out;
    std::size_t srcLeft = size, dstLeft = sizeof out;
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) || srcLeft != 0) return 0;
    const std::size_t n = static_cast<std::size_t>(dst - out);
    if (n == 0 || n > 3) return 0;
    unsigned long value = n << 24;
    for (std::size_t i = 0; i < n; ++i)
        value |= static_cast<unsigned long>(static_cast<unsigned char>(out[i])) << (8 * i);
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "%s: iconv has no CP932\n", argv[0]);
        return 1;
    }
    std::string text = "// Made at build time by Cp932TableGen from the system's iconv.\n"
                       "inline constexpr std::uint32_t kCp932Single[256] = {\n";
    char number[16];
    for (int c = 0; c < 256; ++c) {
        const char in = static_cast<char>(c);
        std::snprintf(
            number, sizeof number, "0x%lx,%s", IsCp932LeadByte(c) ? 0ul : packed(cd, &in, 1), c % 8 == 7 ? "\n" : " ");
        text += number;
    }
    text += "};\n// By lead byte (0x81-0x9F, then 0xE0-0xFC), then trail byte from 0x40.\n"
            "inline constexpr std::uint32_t kCp932Pair[kCp932Leads][kCp932Trails] = {\n";
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsCp932LeadByte(lead)) continue;
        text += "{\n";
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const char in[2] = { static_cast<char>(lead), static_cast<char>(trail) };
            std::snprintf(number, sizeof number, "0x%lx,%s", packed(cd, in, 2), (trail - 0x40) % 8 == 7 ? "\n" : " ");
            text += number;
        }
        text += "},\n";
    }
    text += "};\n";
    iconv_close(cd);
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
