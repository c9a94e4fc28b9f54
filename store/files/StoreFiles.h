// The store's own file and text helpers, shared by its sources and by no one
// else: include U_EOrpex.h for the store's interface.
#pragma once

#include "base/StoreError.h"
#include "base/SystemErrorText.h"
#include "files/DataFolderNames.h"
#include "files/Records.h"
#include "text/CodeText.h"
#include "text/Cp932.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storedetail {

namespace fs = std::filesystem;

inline std::string displayName(const fs::path& path)
{
    return path.filename().string();
}

// A data or list file, open for reading during one operation. Only a regular
// file is read: a FIFO or a device under a data file's name would block or
// never end, so it is opened without blocking and refused at once.
class File {
public:
    enum class Kind { DataFile, List };

    File(const fs::path& path, Kind kind)
        : path(path)
        , kind(kind)
        , fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
    {
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT)
                throw StoreError("ファイル " + displayName(path) + " が見つかりません（" + path.string() + "）。");
            throw StoreError("ファイル " + displayName(path) + " を開けません: " + SystemErrorText(error) + "。");
        }
        struct stat st { };
        if (::fstat(fd, &st) != 0) {
            const int error = errno;
            ::close(fd);
            throw StoreError("ファイル " + displayName(path) + " を調べられません: " + SystemErrorText(error) + "。");
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            fd = -1;
            const std::string what = S_ISDIR(st.st_mode) ? "フォルダーです" : "通常のファイルではありません";
            if (kind == Kind::DataFile) throw damaged(what);
            throw StoreError("ファイル " + displayName(path) + " を読めません（" + what + "）。");
        }
    }
    ~File()
    {
        if (fd >= 0) ::close(fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::int64_t size() const
    {
        struct stat st { };
        if (::fstat(fd, &st) != 0)
            throw StoreError("ファイル " + displayName(path) + " を調べられません: " + SystemErrorText(errno) + "。");
        return st.st_size;
    }

    // Reads exactly n bytes at offset; a short file is a damaged file.
    void readAt(std::int64_t offset, void* buffer, std::size_t n) const
    {
        auto* out = static_cast<char*>(buffer);
        while (n > 0) {
            const ssize_t got = ::pread(fd, out, n, offset);
            if (got < 0) {
                if (errno == EINTR) continue;
                throw StoreError("ファイル " + displayName(path) + " を読めません: " + SystemErrorText(errno) + "。");
            }
            if (got == 0) throw damaged("途中で終わっています");
            out += got;
            offset += got;
            n -= static_cast<std::size_t>(got);
        }
    }

    // Bytes read, 0 at end of file.
    std::size_t readSome(void* buffer, std::size_t n) const
    {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, n);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR)
                throw StoreError("ファイル " + displayName(path) + " を読めません: " + SystemErrorText(errno) + "。");
        }
    }

    StoreError damaged(const std::string& what) const
    {
        return StoreError(
            "データファイル " + displayName(path) + " が壊れています（" + what + "）。一覧を取り込み直すと直ります。");
    }

    const fs::path path;
    const Kind kind;
    int fd;
};

// A file of fixed-size records of type T.
template <typename T> class RecordFile {
public:
    explicit RecordFile(const fs::path& path)
        : file(path, File::Kind::DataFile)
    {
        const std::int64_t bytes = file.size();
        if (bytes % static_cast<std::int64_t>(sizeof(T)) != 0)
            throw file.damaged("大きさがレコードの整数倍ではありません");
        count = bytes / static_cast<std::int64_t>(sizeof(T));
    }

    std::int64_t records() const { return count; }
    const File& raw() const { return file; }
    StoreError damaged(const std::string& what) const { return file.damaged(what); }

    // Checks the whole run before anything is allocated.
    void readRun(std::int64_t first, std::int64_t n, std::vector<T>& out) const
    {
        if (first < 0 || n < 0 || first > count || n > count - first)
            throw file.damaged(
                "レコード " + std::to_string(first) + " から " + std::to_string(n) + " 件はファイルの範囲外です");
        out.resize(static_cast<std::size_t>(n));
        if (n > 0) file.readAt(first * static_cast<std::int64_t>(sizeof(T)), out.data(), out.size() * sizeof(T));
    }

    // The same into `out`, which has room for n records: nothing is zero-filled first.
    void readRun(std::int64_t first, std::int64_t n, T* out) const
    {
        if (first < 0 || n < 0 || first > count || n > count - first)
            throw file.damaged(
                "レコード " + std::to_string(first) + " から " + std::to_string(n) + " 件はファイルの範囲外です");
        if (n > 0)
            file.readAt(first * static_cast<std::int64_t>(sizeof(T)), out, static_cast<std::size_t>(n) * sizeof(T));
    }

    T read(std::int64_t number) const
    {
        if (number < 0 || number >= count)
            throw file.damaged("レコード " + std::to_string(number) + " はファイルの範囲外です");
        T rec;
        file.readAt(number * static_cast<std::int64_t>(sizeof(T)), &rec, sizeof(T));
        return rec;
    }

private:
    File file;
    std::int64_t count = 0;
};

// Files of different imports side by side; `what` names the mismatch.
inline StoreError mixedSet(const std::string& what)
{
    return StoreError("データファイルの組が揃っていません（" + what
        + "）。取り込みが途中で止まったか、別々の取り込みのファイルが混ざっています。一覧を取り込み直すと直ります。");
}

} // namespace storedetail
