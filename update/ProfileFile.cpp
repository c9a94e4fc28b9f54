#include "ProfileFile.h"

#include "base/StoreError.h"
#include "base/SystemErrorText.h"
#include "files/ReplacementFile.h"
#include "text/Cp932.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Line {
    std::size_t begin; // first byte
    std::size_t end; // end of the text, before its line break
    std::size_t next; // first byte of the following line
};

// Lines end in CR LF, LF or a lone CR, as any editor may leave them.
std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        std::size_t next = end;
        if (next < text.size()) next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
        lines.push_back({ pos, end, next });
        pos = next;
    }
    return lines;
}

// The file's own line break (the first one in it); CR LF for a new file.
std::string lineBreakOf(std::string_view text)
{
    const auto first = text.find_first_of("\r\n");
    if (first == std::string_view::npos || text.compare(first, 2, "\r\n") == 0) return "\r\n";
    return std::string(1, text[first]);
}

std::string_view trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A file saved as UTF-8 is read and written in UTF-8; anything else is code
// page 932. Short texts of half-width katakana are valid UTF-8 too (ﾃｽ is the
// UTF-8 of "ý"), so UTF-8 is recognised only where code page 932 does not
// read as well: a byte-order mark; or valid UTF-8 that holds the expected
// section in UTF-8; or, without the section in either form, valid UTF-8 with a
// character of three bytes or more (all Japanese text in UTF-8 has them) or
// bytes that are no code page 932 text. In doubt, code page 932.
enum class Encoding { Cp932, Utf8 };
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct Utf8Scan {
    bool valid = true;
    bool nonAscii = false;
    bool wide = false; // a character of three or four bytes
};

Utf8Scan scanUtf8(std::string_view s)
{
    Utf8Scan scan;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        scan.nonAscii = true;
        const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2
            : c >= 0xE0 && c <= 0xEF                      ? 3
            : c >= 0xF0 && c <= 0xF4                      ? 4
                                                          : 0;
        if (length == 0 || i + length > s.size()) {
            scan.valid = false;
            return scan;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                scan.valid = false;
                return scan;
            }
        }
        scan.wide = scan.wide || length > 2;
        i += length;
    }
    return scan;
}

bool isCp932Text(std::string_view s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;
        if (!IsCp932LeadByte(c) || i + 1 >= s.size()) return false;
        const auto t = static_cast<unsigned char>(s[++i]);
        if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
    }
    return true;
}

bool holdsSection(std::string_view text, std::string_view name)
{
    if (name.empty()) return false;
    std::string header;
    header.reserve(name.size() + 2);
    header.append(1, '[').append(name).append(1, ']');
    return text.find(header) != std::string_view::npos;
}

Encoding encodingOf(std::string_view text, std::string_view cp932Section)
{
    if (text.starts_with(kUtf8Bom)) return Encoding::Utf8;
    const Utf8Scan scan = scanUtf8(text);
    if (!scan.valid || !scan.nonAscii) return Encoding::Cp932;
    if (holdsSection(text, Cp932ToUtf8(cp932Section))) return Encoding::Utf8;
    if (holdsSection(text, cp932Section)) return Encoding::Cp932;
    return scan.wide || !isCp932Text(text) ? Encoding::Utf8 : Encoding::Cp932;
}

// In code page 932 a lead byte starts a double-byte character; UTF-8 has no
// byte of a multi-byte character below 0x80, so it needs no such care.
bool isLeadByte(unsigned char c, Encoding encoding)
{
    return encoding == Encoding::Cp932 && IsCp932LeadByte(c);
}

// Names compare ignoring ASCII case; the second byte of a double-byte
// character is compared as it is, since it may look like a Latin letter.
bool sameName(std::string_view a, std::string_view b, Encoding encoding)
{
    if (a.size() != b.size()) return false;
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (isLeadByte(ca, encoding) && i + 1 < a.size()) {
            if (ca != cb || a[i + 1] != b[i + 1]) return false;
            ++i;
        } else if (lower(ca) != lower(cb)) {
            return false;
        }
    }
    return true;
}

std::optional<std::string_view> sectionName(std::string_view line, Encoding encoding)
{
    line = trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    std::size_t close = 0;
    while (close < line.size() && line[close] != ']')
        close += isLeadByte(static_cast<unsigned char>(line[close]), encoding) ? 2 : 1;
    return trim(line.substr(0, std::min(close, line.size())));
}

struct KeyLine {
    std::string_view key;
    std::size_t valueStart; // offset in the line where the value's text begins
};

std::optional<KeyLine> keyOf(std::string_view line)
{
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::size_t valueStart = eq + 1;
    while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t'))
        ++valueStart;
    return KeyLine { trim(line.substr(0, eq)), valueStart };
}

bool quotedValue(std::string_view value)
{
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
}

// The value as read: blanks around it dropped, then one pair of quotes.
std::string_view valueOf(std::string_view line)
{
    std::string_view value = trim(line.substr(keyOf(line)->valueStart));
    if (quotedValue(value)) value = value.substr(1, value.size() - 2);
    return value;
}

// The value as written, so that reading it gives it back: quoted when its own
// blanks or quotes would otherwise be taken away on reading.
std::string written(std::string_view value)
{
    const bool blankAtEdge = !value.empty()
        && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' || value.back() == '\t');
    if (!blankAtEdge && !quotedValue(value)) return std::string(value);
    // Built forwards: GCC 12 takes "\"" + string for an overlapping copy at -O3 (-Wrestrict).
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted.append(1, '"').append(value).append(1, '"');
    return quoted;
}

struct Found {
    std::optional<std::size_t> section; // index of the section's header line
    std::optional<std::size_t> key; // index of the key's line
    std::size_t lastInSection = 0; // last non-blank line of the section
};

Found find(std::string_view text, const std::vector<Line>& lines, std::string_view section, std::string_view key,
    Encoding encoding)
{
    Found f;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
        if (const auto name = sectionName(line, encoding)) {
            if (inside) break; // the first section of that name is the one read
            inside = sameName(*name, section, encoding);
            if (inside) f.section = f.lastInSection = i;
            continue;
        }
        if (!inside) continue;
        if (!trim(line).empty()) f.lastInSection = i;
        const auto k = keyOf(line);
        if (k && sameName(k->key, key, encoding)) {
            f.key = i;
            break;
        }
    }
    return f;
}

// The settings file's text split into what is kept as it is (a byte-order
// mark) and the lines, with the names in the file's encoding.
struct Layout {
    Encoding encoding;
    std::string_view bom;
    std::string_view body;
    std::string section;
    std::string key;
};

Layout layoutOf(std::string_view text, std::string_view section, std::string_view key)
{
    const Encoding encoding = encodingOf(text, section);
    const std::size_t bomSize = text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    if (encoding == Encoding::Cp932)
        return { encoding, text.substr(0, bomSize), text.substr(bomSize), std::string(section), std::string(key) };
    return { encoding, text.substr(0, bomSize), text.substr(bomSize), Cp932ToUtf8(section), Cp932ToUtf8(key) };
}

// A settings file holds a few lines; one of megabytes is not read into memory.
constexpr std::uintmax_t kMaxSettingsBytes = 1 << 20;

std::optional<std::string> readWhole(const fs::path& file)
{
    std::error_code ec;
    if (fs::file_size(file, ec) > kMaxSettingsBytes && !ec) {
        errno = EFBIG;
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text { std::istreambuf_iterator<char>(in), {} };
    if (in.bad()) return std::nullopt;
    return text;
}

[[noreturn]] void cannotWrite(const fs::path& file, int error)
{
    throw SettingsError("設定ファイル「" + file.string() + "」に書き込めません。(" + SystemErrorText(error) + ")");
}

// The lock on the settings file's folder (the lock an import takes), held
// while the file is read, changed and replaced. An import holds it for a
// second or so: waited for, a few seconds at most.
class SettingsLock {
public:
    SettingsLock(const fs::path& folder, const fs::path& file)
    {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) cannotWrite(file, errno);
        for (int tries = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; ++tries) {
            if (errno != EWOULDBLOCK || tries == 500) {
                const int error = errno == EWOULDBLOCK ? EBUSY : errno;
                ::close(fd);
                cannotWrite(file, error);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~SettingsLock() { ::close(fd); }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

private:
    int fd = -1;
};

// Written beside the old file and renamed over it, so a failure in between
// never leaves a half-written settings file.
void replaceFile(const fs::path& file, const std::string& text, mode_t mode)
{
    try {
        ReplacementFile out(file, mode);
        out.write(text.data(), text.size());
        out.finish();
        out.commit();
    } catch (const StoreFileError& e) {
        cannotWrite(file, e.code().value());
    }
}

} // namespace

std::string ReadProfileString(const fs::path& file, std::string_view section, std::string_view key,
    std::string_view fallback, std::size_t maxBytes)
{
    const std::string otherwise(fallback.substr(0, std::min(maxBytes, fallback.size())));
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return otherwise;
    const auto text = readWhole(file);
    if (!text) return otherwise;
    const Layout layout = layoutOf(*text, section, key);
    const auto lines = splitLines(layout.body);
    const Found f = find(layout.body, lines, layout.section, layout.key, layout.encoding);
    if (!f.key) return otherwise;
    const Line& l = lines[*f.key];
    std::string value(valueOf(layout.body.substr(l.begin, l.end - l.begin)));
    if (layout.encoding == Encoding::Utf8) {
        auto cp932 = Utf8ToCp932(value);
        if (!cp932) return otherwise; // a character the program's code page lacks
        value = std::move(*cp932);
    }
    return value.substr(0, std::min(maxBytes, value.size()));
}

void WriteProfileString(const fs::path& given, std::string_view section, std::string_view key, std::string_view value)
{
    if (value.find_first_of("\r\n") != std::string_view::npos)
        throw SettingsError("改行を含む値は設定ファイルに書けません。");

    // A link at the name stands for the file it points to: that file is the
    // one rewritten, and the link stays.
    fs::path file = given;
    std::error_code ec;
    if (fs::is_symlink(given, ec)) {
        // Only a link of the running user's, or one in a folder root owns: a
        // link that someone else planted in a user's folder would otherwise
        // have root (or another user) rewrite a file of its choosing.
        struct stat link {
        }, folder {};
        const fs::path parent = given.parent_path().empty() ? fs::path(".") : given.parent_path();
        if (::lstat(given.c_str(), &link) != 0 || ::stat(parent.c_str(), &folder) != 0) cannotWrite(given, errno);
        if (link.st_uid != ::geteuid() && folder.st_uid != 0)
            throw SettingsError("設定ファイル「" + given.string()
                + "」は別のユーザーのシンボリックリンクのため、たどって書き込みません。");
        file = fs::weakly_canonical(given, ec);
        if (ec) cannotWrite(given, ec.value());
    }
    // Two writers (the window's check box and the settings window, two
    // windows) take turns, each reading the file as the other left it.
    const SettingsLock lock(file.parent_path().empty() ? fs::path(".") : file.parent_path(), given);

    std::string text;
    mode_t mode = 0644;
    struct stat st { };
    if (stat(file.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) cannotWrite(file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        // Read-only is the user's word, for root too.
        if ((st.st_mode & 0222) == 0)
            throw SettingsError("設定ファイル「" + given.string() + "」は読み取り専用のため、書き込みません。");
        auto old = readWhole(file);
        if (!old) cannotWrite(file, errno ? errno : EIO);
        text = std::move(*old);
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        cannotWrite(file, errno);
    }

    const Layout layout = layoutOf(text, section, key);
    const std::string_view body = layout.body;
    const std::string ownValue = layout.encoding == Encoding::Utf8 ? Cp932ToUtf8(value) : std::string(value);
    const std::string eol = lineBreakOf(body);
    const std::string assignment = layout.key + "=" + written(ownValue);

    const auto lines = splitLines(body);
    const Found f = find(body, lines, layout.section, layout.key, layout.encoding);
    std::string updated(layout.bom);
    if (f.key) {
        const Line& l = lines[*f.key];
        const std::string_view line = body.substr(l.begin, l.end - l.begin);
        // The same value again leaves the file byte for byte as it is.
        if (valueOf(line) == ownValue) return;
        const std::size_t valueStart = l.begin + keyOf(line)->valueStart;
        updated.append(body.substr(0, valueStart)).append(written(ownValue)).append(body.substr(l.end));
    } else if (f.section) {
        // After the section's last line, which gets a line break first if it has none.
        const Line& after = lines[f.lastInSection];
        updated.append(body.substr(0, after.next));
        if (after.end == after.next) updated += eol;
        updated.append(assignment).append(eol).append(body.substr(after.next));
    } else {
        updated.append(body);
        if (!body.empty() && lines.back().end == lines.back().next) updated += eol;
        updated.append("[").append(layout.section).append("]").append(eol).append(assignment).append(eol);
    }
    replaceFile(file, updated, mode);
}

fs::path SettingsPath(const fs::path& folder)
{
    return folder / kSettingsFile;
}

std::string ReadZipFileURL(const fs::path& folder)
{
    return ReadProfileString(SettingsPath(folder), kZipSection, kUrlKey, "", 2047);
}

void WriteZipFileURL(const fs::path& folder, std::string_view cp932Url)
{
    WriteProfileString(SettingsPath(folder), kZipSection, kUrlKey, cp932Url);
}

bool ReadProfileBool(const fs::path& file, std::string_view section, std::string_view key, bool fallback)
{
    std::string value = ReadProfileString(file, section, key, "", 16);
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    if (value == "1" || value == "true" || value == "yes" || value == "on") return true;
    if (value == "0" || value == "false" || value == "no" || value == "off") return false;
    return fallback;
}

void WriteProfileBool(const fs::path& file, std::string_view section, std::string_view key, bool value)
{
    WriteProfileString(file, section, key, value ? "1" : "0");
}

bool ReadLooseSeek(const fs::path& folder)
{
    return ReadProfileBool(SettingsPath(folder), kFreeTextSection, kLooseSeekKey, false);
}

void WriteLooseSeek(const fs::path& folder, bool on)
{
    WriteProfileBool(SettingsPath(folder), kFreeTextSection, kLooseSeekKey, on);
}

std::string ReadOfficeFileURL(const fs::path& folder)
{
    return ReadProfileString(SettingsPath(folder), kZipSection, kOfficeUrlKey, "", 2047);
}

void WriteOfficeFileURL(const fs::path& folder, std::string_view cp932Url)
{
    WriteProfileString(SettingsPath(folder), kZipSection, kOfficeUrlKey, cp932Url);
}
