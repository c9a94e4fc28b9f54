/*
 * File and process helpers that report trouble in two ways: the text, folder and file helpers
 * throw, while UnpackBundledList() returns its reason so that a caller can choose between skipping
 * and failing.
 */
#include "TestFiles.h"

#include "text/Cp932.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

extern char** environ;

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
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and dir is
    // taken from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "kivona-test.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Deleting entries needs write permission on the folder, so it is restored first. The
    // error_code overloads keep filesystem errors from throwing out of the destructor.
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
    // A failed open also ends up here, since writing to a failed stream does nothing and leaves it
    // failed.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

BundledList UnpackBundledList(const fs::path& folder)
{
    const fs::path archive = fs::path(KIVONA_SOURCE_DIR) / "data" / "ken_all.zip";
    const char* const unzip = "/usr/bin/unzip";
    if (!fs::exists(archive)) return { {}, "the bundled list data/ken_all.zip is missing", true };
    if (!fs::exists(unzip)) return { {}, "/usr/bin/unzip is not installed (apt-get install unzip)", true };
    std::string a = archive.string(), d = folder.string();
    char arg0[] = "unzip", quiet[] = "-qq", dashD[] = "-d";
    // Arguments go to unzip one by one, so spaces in either path need no quoting; the list must
    // end with a null pointer.
    char* argv[] = { arg0, quiet, a.data(), dashD, d.data(), nullptr };
    pid_t pid;
    int status = 0;
    // The order matters: pid is valid only after a successful spawn, and the exit code only after
    // a normal exit. Any nonzero code counts as failure.
    if (posix_spawn(&pid, unzip, nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid
        || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return { {}, "cannot unpack " + a + " with " + unzip, false };
    const fs::path csv = folder / "KEN_ALL.CSV";
    if (!fs::exists(csv)) return { {}, a + " holds no KEN_ALL.CSV", false };
    return { csv, {}, false };
}

} // namespace kivonatest
