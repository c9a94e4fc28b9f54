// Scratch folders, whole files as bytes and code page 932 test text, for the
// tests of every layer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kivonatest {

// UTF-8 test text as the code page 932 bytes the program stores and reads;
// throws when the text holds a character the code page lacks.
std::string sj(std::string_view utf8);

// A fresh folder under the system's temporary folder, removed with everything
// in it (even after a test took away its write permission).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return dir / name; }
    // The folder as DataDir wants it: with a trailing separator.
    std::string dataDir() const { return dir.string() + "/"; }

private:
    std::filesystem::path dir;
};

// The whole file, byte for byte; throws when it cannot be read.
std::string readFile(const std::filesystem::path& file);
// Replaces the file with `bytes`; throws when it cannot be written.
void writeFile(const std::filesystem::path& file, std::string_view bytes);

// The bundled national list (data/ken_all.zip) unpacked into `folder` by the
// system's unzip, run without a shell: the path of its KEN_ALL.CSV. Else an
// empty path and why; `missing` when the archive or /usr/bin/unzip is not
// there (a reason to skip, not a failure).
struct BundledList {
    std::filesystem::path csv;
    std::string why;
    bool missing = false;
};
BundledList UnpackBundledList(const std::filesystem::path& folder);

} // namespace kivonatest
