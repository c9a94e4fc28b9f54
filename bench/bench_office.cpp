// The office list beside the national one: the import of 22,000 generated
// offices against the import of the real national list, and what a lookup
// that finds an office adds to the lookup of the towns.
#include "ListRows.h"
#include "TestFiles.h"
#include "U_EOrpex.h"
#include "offices/OfficeList.h"
#include "text/Cp932.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kOffices = 22000;

// The real national list and 22,000 generated offices, each converted once
// into one data folder.
class Lists {
public:
    Lists()
    {
        kivonatest::writeFile(dir / "JIGYOSYO.CSV", kivonatest::generatedOfficeList(kOffices));
        const kivonatest::BundledList list = kivonatest::UnpackBundledList(dir.path());
        if (list.csv.empty()) throw std::runtime_error(list.why);
        fs::create_directory(data);
        std::string reason;
        if (!ImportKenAll(list.csv, data, &reason) || !ImportJigyosyo(dir / "JIGYOSYO.CSV", data, &reason))
            throw std::runtime_error("import failed: " + reason);
        DataDir = data.string() + "/";
    }

    kivonatest::TempDir dir;
    fs::path data = dir / "data";
};

Lists& lists()
{
    static Lists l;
    return l;
}

void BM_ImportNational(benchmark::State& state)
{
    const fs::path out = lists().dir / "national";
    fs::create_directories(out);
    for (auto _ : state) {
        std::string reason;
        if (!ImportKenAll(lists().dir / "KEN_ALL.CSV", out, &reason)) state.SkipWithError(reason.c_str());
    }
}
BENCHMARK(BM_ImportNational)->Unit(benchmark::kMillisecond);

void BM_ImportOffices22000(benchmark::State& state)
{
    const fs::path out = lists().dir / "offices";
    fs::create_directories(out);
    for (auto _ : state) {
        std::string reason;
        if (!ImportJigyosyo(lists().dir / "JIGYOSYO.CSV", out, &reason)) state.SkipWithError(reason.c_str());
    }
    state.SetItemsProcessed(state.iterations() * kOffices);
}
BENCHMARK(BM_ImportOffices22000)->Unit(benchmark::kMillisecond);

// 1,000 codes of generated offices, drawn with a fixed seed.
std::vector<std::string> officeCodes()
{
    std::mt19937 random(20261215);
    std::uniform_int_distribution<std::size_t> pick(0, kOffices - 1);
    std::vector<std::string> codes;
    for (int i = 0; i < 1000; ++i)
        codes.push_back(FormatZip7(static_cast<std::int32_t>(10000 + (pick(random) * 7919) % 9980000)));
    return codes;
}

// The code mode's lookup: the towns alone, and the towns then the offices.
void BM_LookupOfficeCodes(benchmark::State& state, bool offices)
{
    lists();
    const auto codes = officeCodes();
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto& code : codes) {
            TArrayOfString lines;
            GetAddressesByZip(code, lines);
            if (offices) GetOfficesByZip(code, lines);
            found += lines.size();
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(codes.size()));
}
BENCHMARK_CAPTURE(BM_LookupOfficeCodes, towns_only, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LookupOfficeCodes, towns_then_offices, true)->Unit(benchmark::kMillisecond);

// The loose search of the offices alone, over the whole country.
void BM_LooseOffices(benchmark::State& state)
{
    lists();
    const std::string text = *Utf8ToCp932("じぎょうしょ１２");
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        ScanOfficesLoose(DataDir, {}, text, [&](std::string_view) { ++hits; });
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_LooseOffices)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
