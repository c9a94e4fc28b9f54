// The records of the four data files as they lie on disk: fixed sizes,
// packed, little-endian, text in code page 932 bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the data files are little-endian and read by plain copies");

#pragma pack(push, 1)

// Length byte followed by N bytes; only the first `len` bytes are the value.
template <std::size_t N> struct ShortText {
    std::uint8_t len;
    char text[N];

    // A damaged length byte above N is read as N.
    std::string_view view() const { return { text, len < N ? len : N }; }
    std::string str() const { return std::string(view()); }
    // Cuts by bytes (a double-byte character may be split) and pads with spaces.
    void assign(std::string_view value);
};

struct TPrefectureRec {
    std::uint8_t Code;
    ShortText<8> Name;
    std::uint8_t Reserved[2];
    std::int32_t FirstCity;
    std::int32_t CityCount;
};

struct TCityRec {
    std::int32_t Code;
    ShortText<20> Kana;
    ShortText<20> Name;
    std::uint8_t Reserved[2];
    std::int32_t FirstTown;
    std::int32_t TownCount;
};

struct TTownRec {
    std::int32_t No;
    ShortText<20> Kana;
    ShortText<60> Name;
    ShortText<8> PrefName;
    ShortText<20> CityName;
    std::int32_t Zip;
};

struct TZipIndexRec {
    std::int32_t Zip;
    std::int32_t TownNo;
};

#pragma pack(pop)

static_assert(sizeof(TPrefectureRec) == 20);
static_assert(offsetof(TPrefectureRec, Name) == 1);
static_assert(offsetof(TPrefectureRec, FirstCity) == 12);
static_assert(offsetof(TPrefectureRec, CityCount) == 16);

static_assert(sizeof(TCityRec) == 56);
static_assert(offsetof(TCityRec, Kana) == 4);
static_assert(offsetof(TCityRec, Name) == 25);
static_assert(offsetof(TCityRec, FirstTown) == 48);
static_assert(offsetof(TCityRec, TownCount) == 52);

static_assert(sizeof(TTownRec) == 120);
static_assert(offsetof(TTownRec, Kana) == 4);
static_assert(offsetof(TTownRec, Name) == 25);
static_assert(offsetof(TTownRec, PrefName) == 86);
static_assert(offsetof(TTownRec, CityName) == 95);
static_assert(offsetof(TTownRec, Zip) == 116);

static_assert(sizeof(TZipIndexRec) == 8);
static_assert(offsetof(TZipIndexRec, TownNo) == 4);

using TArrayOfString = std::vector<std::string>;
