#include "text/Cp932.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <stdexcept>

namespace {

class Converter {
public:
    Converter(const char* to, const char* from)
        : cd(iconv_open(to, from))
    {
    }
    ~Converter()
    {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in`; on a byte sequence it cannot convert it calls onBad, which
    // returns false to give up, or true after it has skipped one byte.
    template <typename OnBad> bool run(std::string_view in, std::string& out, OnBad onBad)
    {
        if (cd == reinterpret_cast<iconv_t>(-1)) return false;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buffer[4096];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (rc == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                if (!onBad(out)) return false;
                ++src;
                --srcLeft;
            }
        }
        return true;
    }

private:
    iconv_t cd;
};

constexpr int kCp932Leads = 60;
constexpr int kCp932Trails = 0xFC - 0x40 + 1;
#include "Cp932Table.inc"

// The row of a lead byte in kCp932Pair, -1 for any other byte.
constexpr std::array<std::int8_t, 256> leadRows = [] {
    std::array<std::int8_t, 256> rows {};
    int row = 0;
    for (int c = 0; c < 256; ++c)
        rows[c] = static_cast<std::int8_t>(IsCp932LeadByte(static_cast<unsigned char>(c)) ? row++ : -1);
    return rows;
}();

// The packed UTF-8 of the pair lead, trail; 0 when it is not a character.
inline std::uint32_t pairOf(unsigned char lead, unsigned char trail)
{
    if (trail < 0x40 || trail > 0xFC) return 0;
    return kCp932Pair[leadRows[lead]][trail - 0x40];
}

constexpr std::uint32_t kReplacement = 0x03BDBFEF; // U+FFFD

// What a byte and the one after it become, for the conversion of whole texts:
// the UTF-8 in bytes 0-2, its length in bits 24-27, the bytes taken (1 or 2)
// in bits 28-29. Bytes that are no character become U+FFFD, one at a time.
constexpr std::array<std::uint32_t, 256 * 256> kSteps = [] {
    std::array<std::uint32_t, 256 * 256> steps {};
    for (int c = 0; c < 256; ++c) {
        for (int next = 0; next < 256; ++next) {
            std::uint32_t u = 0;
            if (IsCp932LeadByte(static_cast<unsigned char>(c)) && next >= 0x40 && next <= 0xFC)
                u = kCp932Pair[leadRows[c]][next - 0x40];
            if (u != 0)
                u |= 2u << 28;
            else
                u = (kCp932Single[c] != 0 && !IsCp932LeadByte(static_cast<unsigned char>(c)) ? kCp932Single[c]
                                                                                             : kReplacement)
                    | 1u << 28;
            steps[c * 256 + next] = u;
        }
    }
    return steps;
}();

// The bytes a character takes as kSteps has it, from the bytes alone: right
// for every character of the code page (not for a pair it lacks).
inline std::size_t likelyStep(unsigned char c, unsigned char next)
{
    return 1 + (IsCp932LeadByte(c) && next >= 0x40 && next <= 0xFC && next != 0x7F);
}

// Whether all 16 bytes at `p` are characters of one byte: ASCII or half-width
// katakana, as the readings of the national list are written. Compared 16 at
// a time (the compiler's vector types, on any machine).
inline bool singleBytesOnly(const unsigned char* p)
{
    using Bytes = unsigned char __attribute__((vector_size(16)));
    Bytes v;
    std::memcpy(&v, p, sizeof v);
    const auto other = (v >= 0x80) & ((v < 0xA1) | (v > 0xDF));
    std::uint64_t half[2];
    std::memcpy(half, &other, sizeof half);
    return (half[0] | half[1]) == 0;
}

} // namespace

std::size_t Cp932ToUtf8(std::string_view cp932, char* out)
{
    const auto* src = reinterpret_cast<const unsigned char*>(cp932.data());
    const std::size_t n = cp932.size();
    char* dst = out;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = src[i];
        if (c >= 0x80) {
            // The last byte has no byte after it: a lead byte there stands alone.
            const unsigned char next = i + 1 < n ? src[i + 1] : 0;
            const std::uint32_t u = kSteps[c * 256 + next];
            // The step and the length are guessed from the bytes (most
            // characters take three bytes in UTF-8), so that the next
            // character's load need not wait for this one's; the table has
            // the last word.
            std::size_t step = likelyStep(c, next), length = 3;
            if ((u >> 24) != (0x03 | step << 4)) [[unlikely]] {
                step = u >> 28;
                length = (u >> 24) & 0x0F;
            }
            i += step;
            // Three bytes written whatever the length: what follows overwrites the rest.
            dst[0] = static_cast<char>(u);
            dst[1] = static_cast<char>(u >> 8);
            dst[2] = static_cast<char>(u >> 16);
            dst += length;
            continue;
        }
        // Runs of ASCII (the codes, commas, line ends) eight bytes at a time.
        std::uint64_t word;
        if (i + 8 <= n && (std::memcpy(&word, src + i, 8), (word & 0x8080808080808080ull) == 0)) {
            std::memcpy(dst, &word, 8);
            dst += 8;
            i += 8;
        } else {
            *dst++ = static_cast<char>(c);
            ++i;
        }
    }
    return static_cast<std::size_t>(dst - out);
}

std::string Cp932ToUtf8(std::string_view cp932)
{
    // A short text (a name, an address) goes through the stack: no zero-filled
    // result to allocate first.
    char chunk[512];
    if (Cp932Utf8Room(cp932.size()) <= sizeof chunk) return std::string(chunk, Cp932ToUtf8(cp932, chunk));
    std::string out(Cp932Utf8Room(cp932.size()), '\0');
    out.resize(Cp932ToUtf8(cp932, out.data()));
    return out;
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8)
{
    // ASCII is the same bytes in both (a typed code, a file name): no iconv call.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(utf8);
    thread_local Converter converter("CP932", "UTF-8");
    std::string out;
    out.reserve(utf8.size());
    if (!converter.run(utf8, out, [](std::string&) { return false; })) return std::nullopt;
    return out;
}

std::string Cp932Constant(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (length == 4) throw std::logic_error("not in code page 932: " + std::string(utf8));
        if (length == 1) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::uint32_t packed = static_cast<std::uint32_t>(length) << 24;
        for (std::size_t k = 0; k < length && i + k < utf8.size(); ++k)
            packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[i + k])) << (8 * k);
        i += length;
        const std::size_t before = out.size();
        for (int b = 0x80; b < 256 && out.size() == before; ++b)
            if (!IsCp932LeadByte(static_cast<unsigned char>(b)) && kCp932Single[b] == packed)
                out += static_cast<char>(b);
        for (int lead = 0x81; lead < 256 && out.size() == before; ++lead) {
            if (!IsCp932LeadByte(static_cast<unsigned char>(lead))) continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail)
                if (kCp932Pair[leadRows[lead]][trail - 0x40] == packed) {
                    out += static_cast<char>(lead);
                    out += static_cast<char>(trail);
                    break;
                }
        }
        if (out.size() == before) throw std::logic_error("not in code page 932: " + std::string(utf8));
    }
    return out;
}

bool IsUtf8(std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t more;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (n - i <= more) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t k = 2; k <= more; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        i += more + 1;
    }
    return true;
}

std::size_t FirstNonCp932(std::string_view cp932)
{
    const auto* src = reinterpret_cast<const unsigned char*>(cp932.data());
    const std::size_t n = cp932.size();
    for (std::size_t i = 0; i < n;) {
        if (i + 16 <= n && singleBytesOnly(src + i)) {
            i += 16;
            continue;
        }
        if (src[i] < 0x80) {
            ++i;
            continue;
        }
        const unsigned char next = i + 1 < n ? src[i + 1] : 0;
        const std::uint32_t u = kSteps[src[i] * 256 + next];
        // As in Cp932ToUtf8: the step guessed, so that the loads can overlap.
        std::size_t step = likelyStep(src[i], next);
        if (step != u >> 28 || (u & 0x0FFFFFFF) == kReplacement) [[unlikely]] {
            if ((u & 0x0FFFFFFF) == kReplacement) return i;
            step = u >> 28;
        }
        i += step;
    }
    return std::string_view::npos;
}

Cp932Char DecodeCp932Char(std::string_view cp932)
{
    if (cp932.empty()) return {};
    const auto c = static_cast<unsigned char>(cp932[0]);
    std::uint32_t u = kCp932Single[c];
    Cp932Char out;
    if (IsCp932LeadByte(c)) {
        if (cp932.size() < 2) return {};
        u = pairOf(c, static_cast<unsigned char>(cp932[1]));
        out.size = 2;
    }
    if (u == 0) return {};
    const auto b = [&](int i) { return static_cast<char32_t>((u >> (8 * i)) & 0xFF); };
    switch (u >> 24) {
    case 1:
        out.codePoint = b(0);
        break;
    case 2:
        out.codePoint = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        break;
    default:
        out.codePoint = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        break;
    }
    return out;
}
