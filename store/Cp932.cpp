#include "Cp932.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <iconv.h>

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

// UTF-8 of one code page 932 character, at most three bytes; size 0 when the
// code page does not define it.
struct Utf8Char {
    std::uint8_t size = 0;
    char bytes[3] = {};
};

// Every character of the code page, converted once by iconv: a screenful of
// search hits is then converted by table lookups instead of a call per string.
struct Table {
    std::array<Utf8Char, 256> single;
    std::array<Utf8Char, 256 * 256> pair;

    Table()
    {
        Converter converter("UTF-8", "CP932");
        auto convert = [&](std::string_view in, Utf8Char& out) {
            std::string utf8;
            if (converter.run(in, utf8, [](std::string&) { return false; }) && !utf8.empty() && utf8.size() <= 3) {
                out.size = static_cast<std::uint8_t>(utf8.size());
                for (std::size_t i = 0; i < utf8.size(); ++i)
                    out.bytes[i] = utf8[i];
            }
        };
        for (int c = 0; c < 256; ++c) {
            if (IsCp932LeadByte(static_cast<unsigned char>(c))) continue;
            const char in = static_cast<char>(c);
            convert(std::string_view(&in, 1), single[c]);
        }
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsCp932LeadByte(static_cast<unsigned char>(lead))) continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                const char in[2] = { static_cast<char>(lead), static_cast<char>(trail) };
                convert(std::string_view(in, 2), pair[lead * 256 + trail]);
            }
        }
    }
};

const Table& table()
{
    static const Table t;
    return t;
}

} // namespace

std::string Cp932ToUtf8(std::string_view cp932)
{
    static constexpr Utf8Char replacement { 3, { '\xEF', '\xBF', '\xBD' } };
    const Table& t = table();
    std::string out;
    out.reserve(cp932.size() + cp932.size() / 2);
    // Converted through a small buffer: no zero-filled result to allocate first.
    char chunk[4096];
    std::size_t used = 0;
    const auto* src = reinterpret_cast<const unsigned char*>(cp932.data());
    const std::size_t n = cp932.size();
    for (std::size_t i = 0; i < n;) {
        if (used > sizeof chunk - 3) {
            out.append(chunk, used);
            used = 0;
        }
        const unsigned char c = src[i];
        if (c < 0x80) {
            chunk[used++] = static_cast<char>(c);
            ++i;
            continue;
        }
        const Utf8Char* u = &t.single[c];
        std::size_t step = 1;
        if (IsCp932LeadByte(c)) {
            // A lead byte without a valid trail byte (a field cut in half) stands alone.
            const Utf8Char* p = i + 1 < n ? &t.pair[c * 256 + src[i + 1]] : nullptr;
            if (p && p->size > 0) {
                u = p;
                step = 2;
            } else {
                u = &replacement;
            }
        } else if (u->size == 0) {
            u = &replacement;
        }
        for (std::uint8_t k = 0; k < u->size; ++k)
            chunk[used++] = u->bytes[k];
        i += step;
    }
    out.append(chunk, used);
    return out;
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8)
{
    thread_local Converter converter("CP932", "UTF-8");
    std::string out;
    out.reserve(utf8.size());
    if (!converter.run(utf8, out, [](std::string&) { return false; })) return std::nullopt;
    return out;
}

Cp932Char DecodeCp932Char(std::string_view cp932)
{
    if (cp932.empty()) return {};
    const Table& t = table();
    const auto c = static_cast<unsigned char>(cp932[0]);
    const Utf8Char* u = &t.single[c];
    Cp932Char out;
    if (IsCp932LeadByte(c)) {
        if (cp932.size() < 2) return {};
        u = &t.pair[c * 256 + static_cast<unsigned char>(cp932[1])];
        out.size = 2;
    }
    if (u->size == 0) return {};
    const auto b = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(u->bytes[i])); };
    switch (u->size) {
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
