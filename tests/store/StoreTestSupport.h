// Helpers shared by the store tests: scratch folders, byte files and rows of
// the national list written from UTF-8 test text.
#pragma once

#include "Cp932.h"
#include "U_EOrpex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

namespace storetest {

namespace fs = std::filesystem;

// UTF-8 test text as the code page 932 bytes the store works with.
inline std::string sj(std::string_view utf8)
{
    auto converted = Utf8ToCp932(utf8);
    if (!converted) throw std::invalid_argument("not code page 932: " + std::string(utf8));
    return *converted;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "kivona-test.XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return dir; }
    fs::path operator/(const std::string& name) const { return dir / name; }
    // The folder as DataDir wants it: with a trailing separator.
    std::string dataDir() const { return dir.string() + "/"; }

private:
    fs::path dir;
};

inline void writeFile(const fs::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

inline std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline std::set<std::string> listFolder(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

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
        files[name] = readFile(folder / name);
    return files;
}

// Records read straight from the bytes, not through the store's readers.
template <typename Rec> std::vector<Rec> rawRecords(const fs::path& file)
{
    const std::string bytes = readFile(file);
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

// One row of the national list, in UTF-8; line() gives the quoted code page 932
// row as the postal authority writes it (all 15 fields, no line break).
struct Row {
    std::string city = "01101";
    std::string zip = "0600000";
    std::string pref = "北海道";
    std::string cityName = "札幌市中央区";
    std::string town = "旭ケ丘";
    std::string cityKana = "ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ";
    std::string townKana = "ｱｻﾋｶﾞｵｶ";

    std::string line() const
    {
        auto q = [](const std::string& text) { return "\"" + sj(text) + "\""; };
        return city + ",\"" + zip.substr(0, 3) + "  \"," + q(zip) + "," + q("ﾎｯｶｲﾄﾞｳ") + "," + q(cityKana) + ","
            + q(townKana) + "," + q(pref) + "," + q(cityName) + "," + q(town) + ",0,0,0,0,0,0";
    }
};

inline Row row(std::string city, std::string zip, std::string pref, std::string cityName, std::string town)
{
    Row r;
    r.city = std::move(city);
    r.zip = std::move(zip);
    r.pref = std::move(pref);
    r.cityName = std::move(cityName);
    r.town = std::move(town);
    return r;
}

inline std::string joinRows(const std::vector<Row>& rows, std::string_view lineEnd = "\r\n")
{
    std::string text;
    for (const auto& r : rows) {
        text += r.line();
        text += lineEnd;
    }
    return text;
}

// Writes `csv` as KEN_ALL.CSV in `dir` and imports it into `dir`; the reason
// of a failure is reported by the caller's assertion.
inline bool importText(const TempDir& dir, std::string_view csv, std::string* reason = nullptr)
{
    writeFile(dir / "KEN_ALL.CSV", csv);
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

// A small two-prefecture list: 北海道 with three cities, 青森県 with one.
inline std::vector<Row> smallList()
{
    return {
        row("01101", "0600000", "北海道", "札幌市中央区", "以下に掲載がない場合"),
        row("01101", "0640941", "北海道", "札幌市中央区", "旭ケ丘"),
        row("01102", "0010000", "北海道", "札幌市北区", "以下に掲載がない場合"),
        row("01102", "0010010", "北海道", "札幌市北区", "北十条西"),
        row("01102", "0010010", "北海道", "札幌市北区", "北十一条西"),
        row("01103", "0650000", "北海道", "札幌市東区", "本町"),
        row("02201", "0300000", "青森県", "青森市", "以下に掲載がない場合"),
        row("02201", "0300861", "青森県", "青森市", "長島"),
    };
}

} // namespace storetest
