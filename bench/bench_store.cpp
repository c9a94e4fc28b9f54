// The store on the real national list: the whole import, 10,000 lookups of
// random codes, and nationwide scans for a common text, exact and loose.
#include "Cp932.h"
#include "U_EOrpex.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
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

// The list unpacked once into a scratch folder and converted there.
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
        csv = folder / "KEN_ALL.CSV";
        data = folder / "data";
        fs::create_directory(data);
        std::string reason;
        if (!ImportKenAll(csv, data, &reason)) throw std::runtime_error("import failed: " + reason);
        DataDir = data.string() + "/";
    }
    ~RealList()
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    RealList(const RealList&) = delete;
    RealList& operator=(const RealList&) = delete;

    fs::path folder, csv, data;
};

RealList& realList()
{
    static RealList list;
    return list;
}

void BM_ImportKenAll(benchmark::State& state)
{
    RealList& list = realList();
    const fs::path out = list.folder / "import";
    fs::create_directories(out);
    for (auto _ : state) {
        std::string reason;
        if (!ImportKenAll(list.csv, out, &reason)) state.SkipWithError(reason.c_str());
    }
    state.SetItemsProcessed(state.iterations() * 124825);
}
BENCHMARK(BM_ImportKenAll)->Unit(benchmark::kMillisecond);

// 10,000 codes drawn (with a fixed seed) from the codes the list holds.
std::vector<std::string> randomCodes(const RealList& list)
{
    const auto towns = ReadTowns(list.data / kTownFile, 0, 124825);
    std::mt19937 random(20240501);
    std::uniform_int_distribution<std::size_t> pick(0, towns.size() - 1);
    std::vector<std::string> codes;
    for (int i = 0; i < 10000; ++i)
        codes.push_back(FormatZip7(towns[pick(random)].Zip));
    return codes;
}

void BM_Lookup10000RandomCodes(benchmark::State& state)
{
    RealList& list = realList();
    DataDir = list.data.string() + "/";
    const std::vector<std::string> codes = randomCodes(list);

    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto& code : codes) {
            TArrayOfString addresses;
            GetAddressesByZip(code, addresses);
            found += addresses.size();
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["addresses"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Lookup10000RandomCodes)->Unit(benchmark::kMillisecond);

// The same codes as one operation, as kivona-tool answers them.
void BM_Lookup10000RandomCodesInOneOperation(benchmark::State& state)
{
    RealList& list = realList();
    DataDir = list.data.string() + "/";
    const std::vector<std::string> codes = randomCodes(list);

    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        GetAddressesByZips(codes, [&](std::size_t, const TArrayOfString& addresses) { found += addresses.size(); });
        benchmark::DoNotOptimize(found);
    }
    state.counters["addresses"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Lookup10000RandomCodesInOneOperation)->Unit(benchmark::kMillisecond);

void BM_ScanNationwide(benchmark::State& state)
{
    RealList& list = realList();
    DataDir = list.data.string() + "/";
    const auto prefectures = ReadPrefectures(list.data / kPrefectureFile);
    const std::string text = *Utf8ToCp932("町");
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = SearchTowns(DataDir, { text, prefectures }).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_ScanNationwide)->Unit(benchmark::kMillisecond);

// The exact scan and the loose one side by side, for a kanji and a reading
// that is common in both names and readings.
void BM_ScanSideBySide(benchmark::State& state, const char* utf8, bool loose)
{
    RealList& list = realList();
    DataDir = list.data.string() + "/";
    const auto prefectures = ReadPrefectures(list.data / kPrefectureFile);
    const std::string text = *Utf8ToCp932(utf8);
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = SearchTowns(DataDir, { text, prefectures, loose }).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK_CAPTURE(BM_ScanSideBySide, exact_machi, "町", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanSideBySide, loose_machi, "町", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanSideBySide, exact_chou, "ちょう", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanSideBySide, loose_chou, "ちょう", true)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
