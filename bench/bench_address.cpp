// The address matcher on the real national list: building its index (the
// start-up of `kivona-tool check`), and 100,000 written addresses matched and
// judged, made from the list's own rows in the forms people write.
#include "TestFiles.h"
#include "U_EOrpex.h"
#include "addresses/AddressBook.h"
#include "addresses/AddressMatch.h"
#include "text/Cp932.h"
#include "text/WrittenText.h"

#include <benchmark/benchmark.h>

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
        std::string reason;
        if (!ImportKenAll(list.csv, folder.path(), &reason)) throw std::runtime_error("import failed: " + reason);
    }

    kivonatest::TempDir folder;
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
        AddressIndex index(list().folder.path());
        benchmark::DoNotOptimize(&index);
    }
}
BENCHMARK(BM_AddressIndexBuild)->Unit(benchmark::kMillisecond);

void BM_Match100000(benchmark::State& state)
{
    const AddressIndex index(list().folder.path());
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
    const AddressIndex index(list().folder.path());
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
