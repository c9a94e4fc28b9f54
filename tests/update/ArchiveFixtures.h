// Small archives built on the fly, so each fixture shows exactly one fault.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct FixtureMember {
    std::string name;
    std::string data;
    unsigned type = 0100000; // AE_IFREG; AE_IFLNK (0120000) for a link, data is then its target
    long long declaredSize = -1; // LHA only: the original size the header claims, when not the data's
};

// A ZIP archive holding `members`, written with libarchive's writer.
void writeZip(const std::filesystem::path& file, const std::vector<FixtureMember>& members);

// An LHA archive of stored (-lh0-) members with level-0 headers; libarchive
// reads LHA but cannot write it, so the headers are laid out here by hand.
void writeLha(const std::filesystem::path& file, const std::vector<FixtureMember>& members);

// A ZIP archive whose one member `name` is `size` zero bytes, deflated: a
// small file that expands to a large one. Written a block at a time.
void writeZipOfZeros(const std::filesystem::path& file, const std::string& name, unsigned long long size);
