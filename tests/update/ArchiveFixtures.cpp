/*
 * Writes small ZIP and LHA archives to disk as test input. The two ZIP writers go through
 * libarchive: open the file, give each member a header, then its bytes, then close. The LHA writer
 * builds the whole archive in one string, using the two helpers in the unnamed namespace for its
 * numbers and check sum, and writes it out at the end. Nothing is shared between calls, so each
 * one yields a complete, independent file.
 */
#include "ArchiveFixtures.h"

#include "TestFiles.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

void writeZip(const fs::path& file, const std::vector<FixtureMember>& members)
{
    // The deleter frees the handle on a throw too. That is fine for the message, because
    // runtime_error copies the text before the handle goes.
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(a.get());
    if (archive_write_open_filename(a.get(), file.c_str()) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a.get()));
    for (const auto& m : members) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(e.get(), m.name.c_str());
        archive_entry_set_filetype(e.get(), m.type);
        archive_entry_set_perm(e.get(), 0644);
        // A link has its target in the header and no body, so its size is 0 and the data write
        // below is skipped.
        if (m.type == AE_IFLNK) {
            archive_entry_set_symlink(e.get(), m.data.c_str());
            archive_entry_set_size(e.get(), 0);
        } else {
            archive_entry_set_size(e.get(), static_cast<la_int64_t>(m.data.size()));
        }
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(a.get()));
        if (m.type != AE_IFLNK) archive_write_data(a.get(), m.data.data(), m.data.size());
    }
    archive_write_close(a.get());
}

void writeZipOfZeros(const fs::path& file, const std::string& name, unsigned long long size)
{
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(a.get());
    archive_write_set_options(a.get(), "zip:compression=deflate");
    if (archive_write_open_filename(a.get(), file.c_str()) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a.get()));
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(size));
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a.get()));
    // One 1 MiB block is reused for the whole member, so memory use doesn't grow with `size`.
    const std::string block(1 << 20, '\0');
    for (unsigned long long left = size; left > 0;) {
        // The minimum is taken in 64 bits before narrowing. A size of 1'048'577 gives one full
        // block and then a single byte; a size of 0 skips the loop.
        const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(left, block.size()));
        if (archive_write_data(a.get(), block.data(), n) < 0) throw std::runtime_error(archive_error_string(a.get()));
        left -= n;
    }
    archive_write_close(a.get());
}

namespace {

// The check sum LHA keeps for a member's data, worked out bit by bit from the low end. It starts
// at 0, so empty data gives 0.
std::uint16_t crc16(const std::string& data)
{
    std::uint16_t crc = 0;
    // The byte is read as unsigned; a negative char would be sign-extended and disturb the upper
    // half of `crc`.
    for (unsigned char c : data) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

void put32(std::string& out, std::uint32_t v)
{
    // Low byte first, whatever the host's byte order: 100 becomes 64 00 00 00 in hex.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

void writeLha(const fs::path& file, const std::vector<FixtureMember>& members)
{
    std::string out;
    for (const auto& m : members) {
        // Holds the header without its first two bytes, the length and the sum, since both are
        // computed over what follows them.
        std::string h;
        h += "-lh0-";
        put32(h, static_cast<std::uint32_t>(m.data.size())); // stored size
        put32(h, static_cast<std::uint32_t>(m.declaredSize >= 0 ? m.declaredSize : m.data.size())); // original size
        put32(h, 0x5A210000); // DOS time, 2025-01-01
        h += '\x20'; // archive attribute
        h += '\x00'; // header level 0
        h += static_cast<char>(m.name.size());
        h += m.name;
        const std::uint16_t crc = crc16(m.data);
        h += static_cast<char>(crc & 0xFF);
        h += static_cast<char>(crc >> 8);
        unsigned sum = 0;
        for (unsigned char c : h)
            sum += c;
        // The length has to fit in one byte. The fixed fields take 22 bytes, so "KEN_ALL.CSV"
        // gives 33, and a name may have at most 233 characters.
        out += static_cast<char>(h.size());
        out += static_cast<char>(sum & 0xFF);
        out += h;
        out += m.data;
    }
    out += '\0'; // end of archive
    kivonatest::writeFile(file, out);
}
