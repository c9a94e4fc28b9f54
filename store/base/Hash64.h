// XXH64, a fast 64-bit hash of a file's bytes, fed a block at a time: what
// tells the data files of one import from those of another.
#pragma once

#include <cstddef>
#include <cstdint>

class Hash64 {
public:
    void update(const void* data, std::size_t size);
    std::uint64_t digest() const;

private:
    std::uint64_t lanes[4] { 0x9E3779B185EBCA87ull + 0xC2B2AE3D27D4EB4Full, 0xC2B2AE3D27D4EB4Full, 0,
        0 - 0x9E3779B185EBCA87ull };
    unsigned char pending[32];
    std::size_t pendingSize = 0;
    std::uint64_t total = 0;
};
