#include "ExtractLzh.h"

#include "ReplacementFile.h"
#include "U_EOrpex.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

std::string quoted(const fs::path& p)
{
    return "「" + p.string() + "」";
}

std::string reasonOf(archive* a)
{
    const char* s = archive_error_string(a);
    return s ? std::string(" (") + s + ")" : std::string();
}

// Only the two formats the list is distributed in: a wider net would let any
// tar or cpio file pass for a list archive.
ArchivePtr openArchive(const fs::path& file)
{
    ArchivePtr a(archive_read_new());
    if (!a) throw ExtractError("アーカイブを読むためのメモリが足りません。");
    archive_read_support_format_lha(a.get());
    archive_read_support_format_zip(a.get());
    archive_read_support_filter_none(a.get());
    if (archive_read_open_filename(a.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK)
        throw ExtractError("アーカイブ" + quoted(file) + "を開けません。" + reasonOf(a.get()));
    return a;
}

// The last part of a member name, whichever separator the archiver used.
std::string_view baseName(std::string_view name)
{
    const auto cut = name.find_last_of("/\\");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

[[noreturn]] void cannotWrite(const fs::path& target, const std::system_error& e)
{
    throw ExtractError(std::string(kListFileName) + " を" + quoted(target.parent_path()) + "に書き込めません。("
        + std::strerror(e.code().value()) + ")");
}

} // namespace

std::filesystem::path ExtractLzh(const std::filesystem::path& archiveFile, const std::filesystem::path& folder)
{
    ArchivePtr a = openArchive(archiveFile);
    const fs::path target = folder / kListFileName;
    archive_entry* entry = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF)
            throw ExtractError("アーカイブ" + quoted(archiveFile) + "に " + kListFileName + " がありません。");
        if (rc < ARCHIVE_WARN)
            throw ExtractError("アーカイブ" + quoted(archiveFile) + "が壊れているか、LHA・ZIP 形式ではありません。"
                + reasonOf(a.get()));
        const char* name = archive_entry_pathname(entry);
        // Links and folders are never followed, only a plain file counts.
        if (name && archive_entry_filetype(entry) == AE_IFREG && sameIgnoringAsciiCase(baseName(name), kListFileName))
            break;
    }

    // Written beside the old list and flushed to disk before it replaces it,
    // so neither a failure nor a crash leaves a short list under the real name.
    try {
        ReplacementFile out(target);
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0)
                throw ExtractError("アーカイブ" + quoted(archiveFile) + "の " + kListFileName
                    + " を読み出せません。途中で切れているか壊れています。" + reasonOf(a.get()));
            out.write(buffer, static_cast<std::size_t>(n));
        }
        out.finish();
        out.commit();
    } catch (const std::system_error& e) {
        cannotWrite(target, e);
    }
    return target;
}

bool IsListArchive(const std::filesystem::path& file)
{
    try {
        ArchivePtr a = openArchive(file);
        archive_entry* entry = nullptr;
        return archive_read_next_header(a.get(), &entry) >= ARCHIVE_WARN;
    } catch (const ExtractError&) {
        return false;
    }
}

namespace {

// A folder of its own for an unpacked list, removed with its content.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kivona.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw ExtractError("作業用のフォルダを作れません。(" + std::string(std::strerror(errno)) + ")");
        folder = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return folder; }

private:
    fs::path folder;
};

} // namespace

bool ImportListFile(const fs::path& file, const fs::path& outFolder, std::string* reason)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        if (reason) *reason = "ファイル" + quoted(file) + "がありません。";
        return false;
    }
    if (!IsListArchive(file)) return ImportKenAll(file, outFolder, reason);
    try {
        const ScratchFolder scratch;
        return ImportKenAll(ExtractLzh(file, scratch.path()), outFolder, reason);
    } catch (const ExtractError& e) {
        if (reason) *reason = e.what();
        return false;
    }
}
