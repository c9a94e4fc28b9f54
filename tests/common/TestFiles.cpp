#include "TestFiles.h"

#include "Cp932.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <stdlib.h>

namespace kivonatest {

namespace fs = std::filesystem;

std::string sj(std::string_view utf8)
{
    auto converted = Utf8ToCp932(utf8);
    if (!converted) throw std::invalid_argument("not code page 932: " + std::string(utf8));
    return *converted;
}

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "kivona-test.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeFile(const fs::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

} // namespace kivonatest
