#include "ProfileFile.h"

#include "Cp932.h"
#include "ReplacementFile.h"
#include "U_EOrpex.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// "郵便番号データ" in code page 932.
constexpr std::string_view kZipSection = "\x97\x58\x95\xd6\x94\xd4\x8d\x86\x83\x66\x81\x5b\x83\x5e";
constexpr std::string_view kUrlKey = "URL";

struct Line {
    std::size_t begin; // first byte
    std::size_t end; // end of the text, before CR LF / LF
    std::size_t next; // first byte of the following line
};

std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        if (end > pos && text[end - 1] == '\r') --end;
        lines.push_back({ pos, end, next });
        pos = next;
    }
    return lines;
}

std::string_view trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Names compare ignoring ASCII case; the second byte of a double-byte
// character is compared as it is, since it may look like a Latin letter.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (IsCp932LeadByte(ca) && i + 1 < a.size()) {
            if (ca != cb || a[i + 1] != b[i + 1]) return false;
            ++i;
        } else if (lower(ca) != lower(cb)) {
            return false;
        }
    }
    return true;
}

std::optional<std::string_view> sectionName(std::string_view line)
{
    line = trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    std::size_t close = 0;
    while (close < line.size() && line[close] != ']')
        close += IsCp932LeadByte(static_cast<unsigned char>(line[close])) ? 2 : 1;
    return trim(line.substr(0, close));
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

struct Found {
    std::optional<std::size_t> section; // index of the section's header line
    std::optional<std::size_t> key; // index of the key's line
    std::size_t lastInSection = 0; // last non-blank line of the section
};

Found find(std::string_view text, const std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Found f;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
        if (const auto name = sectionName(line)) {
            if (inside) break; // the first section of that name is the one read
            inside = sameName(*name, section);
            if (inside) f.section = f.lastInSection = i;
            continue;
        }
        if (!inside) continue;
        if (!trim(line).empty()) f.lastInSection = i;
        const auto k = keyOf(line);
        if (k && sameName(k->key, key)) {
            f.key = i;
            break;
        }
    }
    return f;
}

std::optional<std::string> readWhole(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text { std::istreambuf_iterator<char>(in), {} };
    if (in.bad()) return std::nullopt;
    return text;
}

[[noreturn]] void cannotWrite(const fs::path& file, int error)
{
    throw SettingsError("設定ファイル「" + file.string() + "」に書き込めません。(" + std::strerror(error) + ")");
}

// Written beside the old file and renamed over it, so a failure in between
// never leaves a half-written settings file.
void replaceFile(const fs::path& file, const std::string& text, mode_t mode)
{
    try {
        ReplacementFile out(file, mode);
        out.write(text.data(), text.size());
        out.finish();
        out.commit();
    } catch (const std::system_error& e) {
        cannotWrite(file, e.code().value());
    }
}

} // namespace

std::string ReadProfileString(const fs::path& file, std::string_view section, std::string_view key,
    std::string_view fallback, std::size_t maxBytes)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::string(fallback.substr(0, maxBytes));
    const auto text = readWhole(file);
    if (!text) return std::string(fallback.substr(0, maxBytes));
    const auto lines = splitLines(*text);
    const Found f = find(*text, lines, section, key);
    if (!f.key) return std::string(fallback.substr(0, maxBytes));
    const Line& l = lines[*f.key];
    const std::string_view line = std::string_view(*text).substr(l.begin, l.end - l.begin);
    std::string_view value = trim(line.substr(keyOf(line)->valueStart));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, maxBytes));
}

void WriteProfileString(const fs::path& file, std::string_view section, std::string_view key, std::string_view value)
{
    if (value.find_first_of("\r\n") != std::string_view::npos)
        throw SettingsError("改行を含む値は設定ファイルに書けません。");

    std::string text;
    mode_t mode = 0644;
    struct stat st { };
    if (stat(file.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) cannotWrite(file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        auto old = readWhole(file);
        if (!old) cannotWrite(file, errno ? errno : EIO);
        text = std::move(*old);
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        cannotWrite(file, errno);
    }

    // New lines follow the file's own line ending; a new file gets CR LF.
    const auto firstLf = text.find('\n');
    const std::string eol = firstLf == std::string::npos || (firstLf > 0 && text[firstLf - 1] == '\r') ? "\r\n" : "\n";
    const std::string assignment = std::string(key) + "=" + std::string(value);

    const auto lines = splitLines(text);
    const Found f = find(text, lines, section, key);
    std::string updated;
    if (f.key) {
        const Line& l = lines[*f.key];
        const std::size_t valueStart
            = l.begin + keyOf(std::string_view(text).substr(l.begin, l.end - l.begin))->valueStart;
        updated = text.substr(0, valueStart) + std::string(value) + text.substr(l.end);
    } else if (f.section) {
        const Line& after = lines[f.lastInSection];
        const std::string lineBreak = after.end == after.next ? eol : std::string();
        updated = text.substr(0, after.next) + lineBreak + assignment + eol + text.substr(after.next);
    } else {
        updated = text;
        if (!updated.empty() && updated.back() != '\n') updated += eol;
        updated.append("[").append(section).append("]").append(eol).append(assignment).append(eol);
    }
    replaceFile(file, updated, mode);
}

fs::path SettingsPath()
{
    return fs::path(DataDir) / kSettingsFile;
}

std::string ReadZipFileURL()
{
    return ReadProfileString(SettingsPath(), kZipSection, kUrlKey, "", 2047);
}

void WriteZipFileURL(std::string_view cp932Url)
{
    WriteProfileString(SettingsPath(), kZipSection, kUrlKey, cp932Url);
}
