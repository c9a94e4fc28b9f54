// The store on the real national list: the whole import, 10,000 lookups of
// random codes, and nationwide scans for a common text, exact and loose.
#include "TestFiles.h"
#include "U_EOrpex.h"
#include "text/Cp932.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The list unpacked once into a scratch folder and converted there.
struct RealList {
    RealList()
    {
        const kivonatest::BundledList list = kivonatest::UnpackBundledList(folder.path());
        if (list.csv.empty()) throw std::runtime_error(list.why);
        csv = list.csv;
        fs::create_directory(data);
        std::string reason;
        if (!ImportKenAll(csv, data, &reason)) throw std::runtime_error("import failed: " + reason);
        DataDir = data.string() + "/";
    }

    kivonatest::TempDir folder;
    fs::path csv, data = folder / "data";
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

// One code looked up, as the window or one kivona-tool call does: the set
// check (the set's own file read, town.dat and zipindex.dat checked against
// it) is part of every lookup. Three folders: as imported (the files are the
// very ones the set's file names: no hashing), a copy (other inodes: both files
// hashed), and a set without its own file (made by an older version: the
// check of the summary records alone).
enum class SetKind { AsImported, Copied, WithoutSetFile };

void BM_LookupOneCode(benchmark::State& state, SetKind kind)
{
    RealList& list = realList();
    fs::path folder = list.data;
    if (kind != SetKind::AsImported) {
        folder = list.folder / (kind == SetKind::Copied ? "copied" : "old");
        fs::remove_all(folder);
        fs::copy(list.data, folder);
        if (kind == SetKind::WithoutSetFile) fs::remove(folder / kSetInfoFile);
    }
    DataDir = folder.string() + "/";
    for (auto _ : state) {
        TArrayOfString addresses;
        GetAddressesByZip("1000001", addresses);
        benchmark::DoNotOptimize(addresses);
    }
}
BENCHMARK_CAPTURE(BM_LookupOneCode, as_imported, SetKind::AsImported)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LookupOneCode, copied_folder, SetKind::Copied)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LookupOneCode, without_set_file, SetKind::WithoutSetFile)->Unit(benchmark::kMicrosecond);

// The prefectures of the real list and a text in code page 932, for a nationwide search.
struct Nationwide {
    std::vector<TPrefectureRec> prefectures;
    std::string text;
};
Nationwide nationwide(const char* utf8)
{
    RealList& list = realList();
    DataDir = list.data.string() + "/";
    return { ReadPrefectures(list.data / kPrefectureFile), *Utf8ToCp932(utf8) };
}

void BM_ScanNationwide(benchmark::State& state)
{
    const auto [prefectures, text] = nationwide("町");
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = SearchTowns(DataDir, { text, prefectures }).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_ScanNationwide)->Unit(benchmark::kMillisecond);

// The exact search and the loose one side by side: a kanji common in names,
// readings common and short, a half-width letter and romaji.
void BM_ScanSideBySide(benchmark::State& state, const char* utf8, bool loose)
{
    const auto [prefectures, text] = nationwide(utf8);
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
BENCHMARK_CAPTURE(BM_ScanSideBySide, exact_shi, "し", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanSideBySide, loose_shi, "し", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanSideBySide, exact_half_ka, "ｶ", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanSideBySide, loose_half_ka, "ｶ", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanSideBySide, exact_shibuya, "shibuya", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanSideBySide, loose_shibuya, "shibuya", true)->Unit(benchmark::kMillisecond);

// The same scans with the hit lines only counted, as kivona-tool hands them
// on: what the tests cost apart from keeping the lines.
void BM_ScanCounted(benchmark::State& state, const char* utf8, bool loose)
{
    const auto [prefectures, text] = nationwide(utf8);
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        SearchTowns(DataDir, { text, prefectures, loose }, [&](std::string_view) { ++hits; });
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK_CAPTURE(BM_ScanCounted, exact_shi, "し", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanCounted, loose_shi, "し", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanCounted, exact_half_ka, "ｶ", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanCounted, loose_half_ka, "ｶ", true)->Unit(benchmark::kMillisecond);

// A search of no prefecture: what opening the set and setting up the tests cost.
void BM_ScanSetUp(benchmark::State& state, bool loose)
{
    const std::string text = nationwide("ｶ").text;
    for (auto _ : state) {
        std::size_t hits = 0;
        SearchTowns(DataDir, { text, {}, loose }, [&](std::string_view) { ++hits; });
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK_CAPTURE(BM_ScanSetUp, exact, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScanSetUp, loose, true)->Unit(benchmark::kMicrosecond);

// The loose search over the exact one, timed in pairs (each iteration runs
// both, in turn which first) and the median of the pairs' ratios taken: on a
// machine whose speed drifts between runs this figure moves far less than
// the ratio of two separate medians. The time shown is the pair's. Argument
// 0: the lines kept as strings (the window's way); 1: handed on one by one
// and counted (kivona-tool's way).
void BM_LooseOverExact(benchmark::State& state, const char* utf8)
{
    const auto [prefectures, text] = nationwide(utf8);
    const bool handedOn = state.range(0) == 1;
    const auto seconds = [&](bool loose) {
        const auto start = std::chrono::steady_clock::now();
        if (handedOn) {
            std::size_t hits = 0;
            SearchTowns(DataDir, { text, prefectures, loose }, [&](std::string_view) { ++hits; });
            benchmark::DoNotOptimize(hits);
        } else {
            const auto hits = SearchTowns(DataDir, { text, prefectures, loose });
            benchmark::DoNotOptimize(hits.data());
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> ratios;
    for (auto _ : state) {
        const bool looseFirst = ratios.size() % 2 == 1;
        const double first = seconds(looseFirst), second = seconds(!looseFirst);
        ratios.push_back(looseFirst ? first / second : second / first);
    }
    if (ratios.empty()) return;
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    state.counters["loose/exact"] = ratios[ratios.size() / 2];
}
BENCHMARK_CAPTURE(BM_LooseOverExact, machi, "町")->Unit(benchmark::kMillisecond)->MinTime(3)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_LooseOverExact, chou, "ちょう")->Unit(benchmark::kMillisecond)->MinTime(3)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_LooseOverExact, shi, "し")->Unit(benchmark::kMillisecond)->MinTime(3)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_LooseOverExact, half_ka, "ｶ")->Unit(benchmark::kMillisecond)->MinTime(3)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_LooseOverExact, shibuya, "shibuya")->Unit(benchmark::kMillisecond)->MinTime(3)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
