/*
 * Mixes input in 32-byte stripes, eight bytes to each of four lanes, and keeps a tail of under 32
 * bytes in pending between calls. How the input is split over update calls does not change the
 * result. digest folds lanes, length and tail into a local value, so more data may follow it.
 */
#include "base/Hash64.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t P5 = 0x27D4EB2F165667C5ull;

std::uint64_t read64(const unsigned char* p)
{
    std::uint64_t v;
    // Copied, since p may be unaligned.
    std::memcpy(&v, p, 8);
    return v; // little-endian, as the store requires
}

std::uint32_t read32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint64_t round(std::uint64_t acc, std::uint64_t input)
{
    return std::rotl(acc + input * P2, 31) * P1;
}

std::uint64_t merge(std::uint64_t acc, std::uint64_t lane)
{
    return (acc ^ round(0, lane)) * P1 + P4;
}

} // namespace

void Hash64::update(const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    total += size;
    if (pendingSize > 0) {
        // With 10 bytes pending and 40 arriving, 22 complete the stripe and 18 become the new
        // tail.
        const std::size_t n = std::min(size, sizeof pending - pendingSize);
        std::memcpy(pending + pendingSize, p, n);
        pendingSize += n;
        p += n;
        size -= n;
        if (pendingSize < sizeof pending) return;
        for (int i = 0; i < 4; ++i)
            lanes[i] = round(lanes[i], read64(pending + 8 * i));
        pendingSize = 0;
    }
    for (; size >= 32; p += 32, size -= 32)
        for (int i = 0; i < 4; ++i)
            lanes[i] = round(lanes[i], read64(p + 8 * i));
    // Fewer than 32 bytes remain here, so pending is never full between calls.
    std::memcpy(pending, p, size);
    pendingSize = size;
}

std::uint64_t Hash64::digest() const
{
    std::uint64_t h;
    if (total >= 32) {
        h = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18);
        for (const std::uint64_t lane : lanes)
            h = merge(h, lane);
    } else {
        // No stripe has run yet, so lanes[2] still has its initial value.
        h = lanes[2] + P5; // the seed, 0
    }
    h += total;
    const unsigned char* p = pending;
    std::size_t left = pendingSize;
    // A tail of 15 bytes goes as one eight, one four and three single bytes.
    for (; left >= 8; p += 8, left -= 8)
        h = std::rotl(h ^ round(0, read64(p)), 27) * P1 + P4;
    if (left >= 4) {
        h = std::rotl(h ^ (std::uint64_t { read32(p) } * P1), 23) * P2 + P3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left)
        h = std::rotl(h ^ (*p * P5), 11) * P1;
    // The shifts carry high bits down, which multiplication alone cannot do.
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}
