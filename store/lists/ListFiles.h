// The importers' shared reading and writing: the list read line by line
// within a bound, and new data files written beside the old ones until the
// whole set replaces them. Internal to the store.
#pragma once

#include "base/Hash64.h"
#include "files/DataSet.h"
#include "files/ReplacementFile.h"
#include "files/StoreFiles.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

// The comma rules of the national list: at most the first `maxFields` fields.
std::vector<std::string> SplitCsvLine(std::string_view line, std::size_t maxFields = 15);

namespace storedetail {

// A line of either list is a few hundred bytes; one that fills a whole
// block is not a list, and is refused rather than read into memory without end.
inline constexpr std::size_t kMaxLineBytes = 1 << 20;

// Reads a file in blocks and hands out its lines
// (LF-terminated, CR bytes dropped); the last line need not end with a break.
class LineReader {
public:
    explicit LineReader(const File& file)
        : file(file)
        , buffer(kFirstBufferBytes)
    {
    }

    bool next(std::string_view& line)
    {
        for (;;) {
            if (const void* lf = std::memchr(buffer.data() + begin, '\n', end - begin)) {
                const std::size_t stop = static_cast<const char*>(lf) - buffer.data();
                line = clean(begin, stop);
                begin = stop + 1;
                ended = true;
                return true;
            }
            if (eof) {
                if (begin == end) return false;
                line = clean(begin, end);
                begin = end;
                ended = false;
                return true;
            }
            fill();
        }
    }

    // Whether the line last handed out ended with a line break: only the last
    // line of a file may lack one, and a list cut off in mid-line does.
    bool lineEnded() const { return ended; }

private:
    // Lines are short: the buffer grows to the bound only for a line that needs it.
    static constexpr std::size_t kFirstBufferBytes = 128 * 1024;

    void fill()
    {
        if (begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        if (end == buffer.size()) {
            if (buffer.size() >= kMaxLineBytes)
                throw StoreError("行が長すぎます（" + std::to_string(kMaxLineBytes / 1024) + " KiB を超えています）。");
            buffer.resize(std::min(2 * buffer.size(), kMaxLineBytes));
        }
        const std::size_t got = file.readSome(buffer.data() + end, buffer.size() - end);
        if (got == 0) eof = true;
        end += got;
    }

    // Lines of the list end in CR LF: a final CR is cut off without a copy;
    // only a line with a CR inside it is copied.
    std::string_view clean(std::size_t from, std::size_t to)
    {
        std::string_view raw(buffer.data() + from, to - from);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (raw.find('\r') == std::string_view::npos) return raw;
        cleaned.clear();
        for (const char c : raw)
            if (c != '\r') cleaned += c;
        return cleaned;
    }

    const File& file;
    std::vector<char> buffer;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool eof = false;
    bool ended = false;
    std::string cleaned;
};

// One new data file, written through a buffer; it replaces the old one only
// when its whole set is complete (ReplaceFileSet).
class PendingFile {
public:
    PendingFile(const fs::path& folder, const char* name)
        : file(open(folder / name))
    {
        buffer.reserve(kBufferBytes);
    }

    template <typename T> void append(const T& rec)
    {
        const auto* bytes = reinterpret_cast<const char*>(&rec);
        buffer.insert(buffer.end(), bytes, bytes + sizeof rec);
        if (buffer.size() >= kBufferBytes) flush();
    }

    void appendBytes(std::string_view bytes)
    {
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        if (buffer.size() >= kBufferBytes) flush();
    }

    void finish()
    {
        flush();
        guard([&] { file.finish(); });
    }

    ReplacementFile& replacement() { return file; }

    // What the set's own file records of it; after finish().
    MemberIdentity identity() const
    {
        const struct stat& st = file.finishedStatus();
        MemberIdentity id;
        id.name = displayName(file.target());
        id.size = static_cast<std::uint64_t>(st.st_size);
        id.hash = hash.digest();
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.mtimeSeconds = st.st_mtim.tv_sec;
        id.mtimeNanoseconds = st.st_mtim.tv_nsec;
        return id;
    }

private:
    static constexpr std::size_t kBufferBytes = 1 << 18;

    static ReplacementFile open(const fs::path& target)
    {
        try {
            return ReplacementFile(target);
        } catch (const StoreFileError& e) {
            throw StoreError("データファイル " + displayName(target) + " を作れません（" + target.parent_path().string()
                + "）: " + SystemErrorText(e.code().value()));
        }
    }

    void flush()
    {
        guard([&] { file.write(buffer.data(), buffer.size()); });
        hash.update(buffer.data(), buffer.size());
        buffer.clear();
    }

    template <typename F> void guard(F&& step)
    {
        try {
            step();
        } catch (const StoreFileError& e) {
            throw StoreError("データファイル " + displayName(file.target())
                + " を書き込めません: " + SystemErrorText(e.code().value()));
        }
    }

    ReplacementFile file;
    std::vector<char> buffer;
    Hash64 hash;
};

// Hands each line of a list to onLine(line, its number from 1), up to the end
// or an end-of-file mark (0x1A); a line that cannot be read or that onLine
// refuses is reported with its number. The number of lines; none is an error.
// An onLine that takes a third argument is told whether the line ended with a
// line break.
template <typename OnLine> std::int64_t ForEachListLine(const File& input, OnLine&& onLine)
{
    LineReader reader(input);
    std::string_view line;
    std::int64_t lineNo = 0;
    for (;;) {
        try {
            if (!reader.next(line)) break;
        } catch (const StoreError& e) {
            throw StoreError(std::to_string(lineNo + 1) + " 行目: " + e.what());
        }
        if (!line.empty() && line[0] == '\x1A') break;
        ++lineNo;
        try {
            if constexpr (std::is_invocable_v<OnLine, std::string_view, std::int64_t, bool>)
                onLine(line, lineNo, reader.lineEnded());
            else
                onLine(line, lineNo);
        } catch (const StoreError& e) {
            throw StoreError(std::to_string(lineNo) + " 行目: " + e.what());
        }
    }
    if (lineNo == 0) throw StoreError("一覧ファイルに行がありません。");
    return lineNo;
}

// Runs an import: true when it finished, else false with its reason in
// `reason` (when given); no exception leaves it.
template <typename Run> bool RunImport(std::string* reason, Run&& run)
{
    try {
        run();
        return true;
    } catch (const std::bad_alloc&) {
        if (reason) *reason = "メモリが足りません。";
    } catch (const std::exception& e) {
        if (reason) *reason = e.what();
    }
    return false;
}

// A line of a list that is UTF-8 from its start, in code page 932 as the
// data files keep it; a line that is not UTF-8, or holds a character the
// code page lacks, is refused.
inline std::string Utf8ListLineToCp932(std::string_view line)
{
    if (!IsUtf8(line))
        throw StoreError("UTF-8 として読めないバイトがあります（この一覧はそれまでの行が UTF-8 です）。");
    std::optional<std::string> text = Utf8ToCp932(line);
    if (!text) throw StoreError("シフト JIS（コードページ 932）にない文字があります。");
    return std::move(*text);
}

} // namespace storedetail
