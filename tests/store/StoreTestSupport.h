// Helpers of the store tests: the data files as bytes and records, and lists
// imported into a scratch folder. The common ones are in tests/common.
#pragma once

#include "ListRows.h"
#include "TestFiles.h"
#include "U_EOrpex.h"
#include "text/Cp932.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace storetest {

namespace fs = std::filesystem;

inline std::set<std::string> listFolder(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value)
        : name(name)
    {
        if (const char* old = std::getenv(name)) saved = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> saved;
};

inline const std::vector<std::string>& dataFileNames()
{
    static const std::vector<std::string> names { kPrefectureFile, kCityFile, kTownFile, kZipIndexFile };
    return names;
}

// The four data files' bytes, to show that a failed run left them alone.
inline std::map<std::string, std::string> snapshotDataFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& name : dataFileNames())
        files[name] = kivonatest::readFile(folder / name);
    return files;
}

// Records read straight from the bytes, not through the store's readers.
template <typename Rec> std::vector<Rec> rawRecords(const fs::path& file)
{
    const std::string bytes = kivonatest::readFile(file);
    if (bytes.size() % sizeof(Rec) != 0) throw std::runtime_error("not whole records: " + file.string());
    std::vector<Rec> recs(bytes.size() / sizeof(Rec));
    if (!recs.empty()) std::memcpy(recs.data(), bytes.data(), bytes.size());
    return recs;
}

inline std::int32_t int32At(std::string_view bytes, std::size_t offset)
{
    std::int32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Writes `csv` as KEN_ALL.CSV in `dir` and imports it into `dir`; the reason
// of a failure is reported by the caller's assertion.
inline bool importText(const kivonatest::TempDir& dir, std::string_view csv, std::string* reason = nullptr)
{
    kivonatest::writeFile(dir / "KEN_ALL.CSV", csv);
    std::string why;
    const bool ok = ImportKenAll(dir / "KEN_ALL.CSV", dir.path(), &why);
    if (reason) *reason = why;
    return ok;
}

#define ASSERT_IMPORTS(dir, csv)                                                                                       \
    do {                                                                                                               \
        std::string importReason_;                                                                                     \
        ASSERT_TRUE(::storetest::importText((dir), (csv), &importReason_)) << importReason_;                           \
    } while (0)

// The bundled national list unpacked and converted into a scratch folder,
// once for the whole test program. `skipReason` when the archive or unzip is
// not there, `failure` when it could not be converted.
struct ConvertedList {
    std::shared_ptr<kivonatest::TempDir> dir = std::make_shared<kivonatest::TempDir>();
    fs::path csv;
    std::string skipReason, failure;
};

inline const ConvertedList& BundledListConverted()
{
    static const ConvertedList converted = [] {
        ConvertedList c;
        const kivonatest::BundledList list = kivonatest::UnpackBundledList(c.dir->path());
        if (list.csv.empty()) {
            (list.missing ? c.skipReason : c.failure) = list.why;
            return c;
        }
        c.csv = list.csv;
        std::string reason;
        if (!ImportKenAll(c.csv, c.dir->path(), &reason)) c.failure = "cannot convert the bundled list: " + reason;
        return c;
    }();
    return converted;
}

} // namespace storetest
