// The address matcher on the real national list: building its index (the
// start-up of `kivona-tool check`), and 100,000 written addresses matched and
// judged, made from the list's own rows in the forms people write.
#include "AddressBook.h"
#include "AddressMatch.h"
#include "Cp932.h"
#include "U_EOrpex.h"
#include "WrittenText.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

class RealList {
public:
    RealList()
    {
        std::string pattern = (fs::temp_directory_path() / "kivona-bench.XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder = pattern;
        std::string archive = (fs::path(KIVONA_SOURCE_DIR) / "data" / "ken_all.zip").string();
        std::string target = folder.string();
        char arg0[] = "unzip", quiet[] = "-qq", dashD[] = "-d";
        char* argv[] = { arg0, quiet, archive.data(), dashD, target.data(), nullptr };
        pid_t pid;
        int status = 0;
        if (posix_spawn(&pid, "/usr/bin/unzip", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid
            || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("cannot unpack " + archive + " with /usr/bin/unzip");
        std::string reason;
        if (!ImportKenAll(folder / "KEN_ALL.CSV", folder, &reason))
            throw std::runtime_error("import failed: " + reason);
    }
    ~RealList()
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    RealList(const RealList&) = delete;
    RealList& operator=(const RealList&) = delete;

    fs::path folder;
};

RealList& list()
{
    static RealList instance;
    return instance;
}

// 100,000 addresses: rows of the list drawn with a fixed seed, written
// cleanly with numbers in one of several forms, some without the
// prefecture, some with a code in front or a building after.
std::vector<std::string> writtenAddresses()
{
    const fs::path town = list().folder / kTownFile;
    const auto count = static_cast<std::int32_t>(fs::file_size(town) / sizeof(TTownRec));
    const auto towns = ReadTowns(town, 0, count);
    std::mt19937 random(18);
    const char* numbers[] = { "1-2-3", "３丁目１番１号", "十二番地", "5", "2-8 ビル 3F", "" };
    std::vector<std::string> out;
    out.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        const TTownRec& t = towns[random() % towns.size()];
        std::string text = CleanAddressText(t.PrefName.str() + t.CityName.str() + t.Name.str());
        if (i % 4 == 1) text = text.substr(t.PrefName.view().size());
        if (i % 5 == 2) text = Utf8ToCp932("〒").value() + FormatZipCode(t.Zip) + " " + text;
        out.push_back(text + Utf8ToCp932(numbers[i % std::size(numbers)]).value());
    }
    return out;
}

void BM_AddressIndexBuild(benchmark::State& state)
{
    for (auto _ : state) {
        AddressIndex index(list().folder);
        benchmark::DoNotOptimize(&index);
    }
}
BENCHMARK(BM_AddressIndexBuild)->Unit(benchmark::kMillisecond);

void BM_Match100000(benchmark::State& state)
{
    const AddressIndex index(list().folder);
    const auto addresses = writtenAddresses();
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const std::string& a : addresses)
            found += !index.match(a).rows.empty();
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_Match100000)->Unit(benchmark::kMillisecond);

void BM_Check100000(benchmark::State& state)
{
    const AddressIndex index(list().folder);
    const auto addresses = writtenAddresses();
    std::size_t fits = 0;
    for (auto _ : state) {
        fits = 0;
        for (const std::string& a : addresses)
            fits += CheckAddress(index, a, "").state == CheckState::Differs;
    }
    state.counters["one_code"] = static_cast<double>(fits);
}
BENCHMARK(BM_Check100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
