// The free-text search of the main window on the real national list. "町" is
// in more than 70,000 city and town names: the scan alone, the scan with the
// hit list filled as the search button does it, and switching lists.
#include "AddFinder.h"
#include "ExtractLzh.h"
#include "Platform.h"
#include "U_EOrpex.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QTemporaryDir* dataFolder = nullptr;
TfAddressFinder* window = nullptr;

const std::string kCommonText = "\x92\xAC"; // 町 in code page 932

template <typename T> T* child(const char* name)
{
    return window->findChild<T*>(QString::fromLatin1(name));
}

void clickRow(QListWidget* list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

void BM_ScanNationwide(benchmark::State& state)
{
    std::size_t hits = 0;
    for (auto _ : state) {
        const auto lines = SearchTowns(DataDir, { kCommonText, window->PrefectureRecs });
        hits = lines.size();
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_ScanNationwide)->Unit(benchmark::kMillisecond);

// What the user waits for after answering Yes: scan, conversion and the list.
void BM_SearchButtonNationwide(benchmark::State& state)
{
    auto* text = child<QLineEdit>("editAllSeekStr");
    auto* button = child<QPushButton>("btnAllSeek");
    auto* hits = child<QListWidget>("lstAllSeek");
    text->setText(QStringLiteral("町"));
    for (auto _ : state) {
        Dialogs::queueAnswer(Dialogs::Answer::Yes);
        button->click();
        // The list paints its visible rows once, as it would on screen.
        hits->viewport()->repaint();
    }
    Dialogs::takeShown();
    state.counters["hits"] = hits->count();
}
BENCHMARK(BM_SearchButtonNationwide)->Unit(benchmark::kMillisecond);

// A click on 北海道, then on 札幌市中央区: the lists a user moves through most.
void BM_SwitchPrefectureAndCity(benchmark::State& state)
{
    auto* prefs = child<QListWidget>("lstPrefecture");
    auto* cities = child<QListWidget>("lsCity");
    for (auto _ : state) {
        clickRow(prefs, 12); // 東京都
        clickRow(prefs, 0); // 北海道
        clickRow(cities, 0);
    }
}
BENCHMARK(BM_SwitchPrefectureAndCity)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KivonaApplication app(argc, argv);
    Dialogs::setTestMode(true);

    QTemporaryDir folder;
    dataFolder = &folder;
    try {
        const auto csv
            = ExtractLzh(QFile::encodeName(QStringLiteral(KIVONA_SOURCE_DIR "/data/ken_all.zip")).toStdString(),
                QFile::encodeName(folder.path()).toStdString());
        std::string reason;
        if (!ImportKenAll(csv, QFile::encodeName(folder.path() + "/").toStdString(), &reason)) {
            std::fprintf(stderr, "import failed: %s\n", reason.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot unpack the national list: %s\n", e.what());
        return 1;
    }

    // The scan measured beside the window reads DataDir, as the program sets it.
    SetDataDir(QFile::encodeName(folder.path()).toStdString());
    auto main = std::make_unique<TfAddressFinder>(folder.path());
    window = main.get();
    window->show();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
