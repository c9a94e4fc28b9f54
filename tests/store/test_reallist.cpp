// The national list as the postal authority distributes it, converted whole.
#include "StoreTestSupport.h"

#include "TextFold.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace kivonatest;
using namespace storetest;

namespace {

const char* const kUnzip = "/usr/bin/unzip";

// Unpacks the bundled archive with the system's unzip, run without a shell.
bool unzipList(const fs::path& archive, const fs::path& folder)
{
    std::string a = archive.string(), d = folder.string();
    char arg0[] = "unzip", q[] = "-qq", dash_d[] = "-d";
    char* argv[] = { arg0, q, a.data(), dash_d, d.data(), nullptr };
    pid_t pid;
    if (posix_spawn(&pid, kUnzip, nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

fs::path findList(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        for (auto& ch : name)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (name == "KEN_ALL.CSV") return entry.path();
    }
    return {};
}

// A plain reading of the list, independent of the importer: fields 1, 3, 7, 8, 9.
struct ListRow {
    std::string city, zip, pref, cityName, town;
};

std::vector<ListRow> readList(const fs::path& csv)
{
    std::vector<ListRow> rows;
    const std::string text = readFile(csv);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::string field;
        bool quoted = false;
        for (char ch : line) {
            if (ch == '"')
                quoted = !quoted;
            else if (ch == ',' && !quoted)
                fields.push_back(std::exchange(field, {}));
            else
                field += ch;
        }
        fields.push_back(field);
        if (fields.size() < 9) continue;
        rows.push_back({ fields[0], fields[2], fields[6], fields[7], fields[8] });
    }
    return rows;
}

class RealList : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const fs::path archive = fs::path(KIVONA_SOURCE_DIR) / "data" / "ken_all.zip";
        if (!fs::exists(archive)) {
            skipReason = "the bundled list data/ken_all.zip is missing";
            return;
        }
        if (!fs::exists(kUnzip)) {
            skipReason = "/usr/bin/unzip is not installed (apt-get install unzip)";
            return;
        }
        dir = new TempDir;
        if (!unzipList(archive, dir->path()) || (csv = findList(dir->path())).empty()) {
            failure = "cannot unpack " + archive.string();
            return;
        }
        std::string reason;
        if (!ImportKenAll(csv, dir->path(), &reason)) failure = "import failed: " + reason;
        rows = new std::vector<ListRow>(readList(csv));
    }
    static void TearDownTestSuite()
    {
        delete rows;
        rows = nullptr;
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        ASSERT_TRUE(failure.empty()) << failure;
        DataDir = dir->dataDir();
    }
    static fs::path file(const char* name) { return dir->path() / name; }

    static inline TempDir* dir = nullptr;
    static inline fs::path csv;
    static inline std::vector<ListRow>* rows = nullptr;
    static inline std::string skipReason, failure;
};

TEST_F(RealList, Counts)
{
    ASSERT_EQ(rows->size(), 124825u);
    EXPECT_EQ(fs::file_size(file(kTownFile)), 124825u * sizeof(TTownRec));
    EXPECT_EQ(fs::file_size(file(kZipIndexFile)), 124826u * sizeof(TZipIndexRec));

    const auto prefs = ReadPrefectures(file(kPrefectureFile));
    ASSERT_EQ(prefs.size(), 47u);
    EXPECT_EQ(Cp932ToUtf8(prefs.front().Name.view()), "北海道");
    EXPECT_EQ(Cp932ToUtf8(prefs[12].Name.view()), "東京都");
    EXPECT_EQ(Cp932ToUtf8(prefs.back().Name.view()), "沖縄県");

    std::size_t cityRuns = 0;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        if (i == 0 || (*rows)[i].city != (*rows)[i - 1].city) ++cityRuns;
    }
    const auto summary = ReadCities(file(kCityFile), 0, 1).at(0);
    EXPECT_EQ(summary.FirstTown, 124825);
    EXPECT_EQ(static_cast<std::size_t>(summary.TownCount), cityRuns);

    // The prefectures partition the cities, and the cities partition the towns.
    std::int32_t nextCity = 1, nextTown = 0;
    for (std::size_t p = 0; p < prefs.size(); ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(prefs[p].Code, p + 1);
        ASSERT_EQ(prefs[p].FirstCity, nextCity);
        for (const auto& c : ReadCities(file(kCityFile), prefs[p].FirstCity, prefs[p].CityCount)) {
            ASSERT_EQ(c.FirstTown, nextTown);
            nextTown += c.TownCount;
        }
        nextCity += prefs[p].CityCount;
    }
    EXPECT_EQ(static_cast<std::size_t>(nextCity - 1), cityRuns);
    EXPECT_EQ(nextTown, 124825);
}

TEST_F(RealList, IndexMatchesTheList)
{
    const auto index = rawRecords<TZipIndexRec>(file(kZipIndexFile));
    std::vector<char> seen(rows->size(), 0);
    for (std::size_t i = 1; i < index.size(); ++i) {
        if (i > 1) {
            ASSERT_LE(index[i - 1].Zip, index[i].Zip);
        }
        const auto n = static_cast<std::size_t>(index[i].TownNo);
        ASSERT_LT(n, rows->size());
        ASSERT_EQ(seen[n], 0) << "town " << n << " indexed twice";
        seen[n] = 1;
        ASSERT_EQ(index[i].Zip, std::stoi((*rows)[n].zip));
    }
}

TEST_F(RealList, LookupOfRealCodes)
{
    struct Case {
        const char* code;
        const char* first;
    };
    const std::vector<Case> cases {
        { "0600000", "北海道札幌市中央区" },
        { "1000001", "東京都千代田区千代田" },
        { "0640941", "北海道札幌市中央区旭ケ丘" },
        { "9071801", "沖縄県八重山郡与那国町与那国" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TArrayOfString addresses;
        GetAddressesByZip(c.code, addresses);
        ASSERT_FALSE(addresses.empty());
        EXPECT_EQ(Cp932ToUtf8(addresses.front()), c.first);
    }
    // Every line's code finds as many addresses as the list has lines with it.
    std::map<std::string, std::size_t> perCode;
    for (const auto& r : *rows)
        ++perCode[r.zip];
    std::size_t checked = 0;
    for (const auto& [code, count] : perCode) {
        if (checked++ % 97 != 0) continue;
        TArrayOfString addresses;
        GetAddressesByZip(code, addresses);
        EXPECT_EQ(addresses.size(), count) << code;
    }
}

TEST_F(RealList, NationwideScanMatchesAPlainReadingOfTheList)
{
    const std::string machi = sj("町"), open = sj("（"), close = sj("）");
    // The town names as the importer builds them, long names continued.
    std::vector<std::string> expected;
    std::string carry;
    for (const auto& r : *rows) {
        std::string name = (carry + r.town).substr(0, 60);
        const auto o = r.town.find(open);
        if (o != std::string::npos && r.town.find(close) == std::string::npos) {
            name = (name + close).substr(0, 60);
            carry = r.town.substr(0, o + open.size());
        } else {
            carry.clear();
        }
        if ((r.cityName.substr(0, 20) + name).substr(0, 80).find(machi) != std::string::npos)
            expected.push_back(std::string(7 - std::min<std::size_t>(7, r.zip.size()), '0') + r.zip + ","
                + r.pref.substr(0, 8) + r.cityName.substr(0, 20) + name);
    }
    ASSERT_GT(expected.size(), 10000u);
    const auto hits = SearchTowns(dir->path(), { machi, ReadPrefecturesIn(dir->path()) });
    EXPECT_EQ(hits.size(), expected.size());
    EXPECT_EQ(hits, expected);
}

std::vector<std::string> utf8Lines(const std::vector<std::string>& hits)
{
    std::vector<std::string> lines;
    for (const auto& h : hits)
        lines.push_back(Cp932ToUtf8(h));
    return lines;
}

TEST_F(RealList, LooseSearchFindsWhatAPersonMeans)
{
    const auto prefs = ReadPrefectures(file(kPrefectureFile));
    const std::vector<TPrefectureRec> tokyo { prefs.at(12) };
    ASSERT_EQ(Cp932ToUtf8(tokyo[0].Name.view()), "東京都");

    // A reading, in hiragana or half-width katakana, finds the towns of 渋谷区.
    const auto shibuyaKu = utf8Lines(SearchTowns(DataDir, { sj("渋谷区"), tokyo }));
    ASSERT_GT(shibuyaKu.size(), 100u);
    for (const char* reading : { "しぶや", "ｼﾌﾞﾔ", "シブヤ" }) {
        SCOPED_TRACE(reading);
        EXPECT_TRUE(SearchTowns(DataDir, { sj(reading), tokyo }).empty()) << "the exact search does not read";
        EXPECT_EQ(utf8Lines(SearchTowns(DataDir, { sj(reading), tokyo, true })), shibuyaKu);
    }

    // Three spellings of one place name, one set of hits: the 霞が関 of Tokyo and the 霞ケ関 of Kawagoe.
    const auto kasumigaseki = utf8Lines(SearchTowns(DataDir, { sj("霞が関"), prefs, true }));
    EXPECT_NE(std::find(kasumigaseki.begin(), kasumigaseki.end(), "1000013,東京都千代田区霞が関（次のビルを除く）"),
        kasumigaseki.end());
    EXPECT_NE(std::find(kasumigaseki.begin(), kasumigaseki.end(), "3501103,埼玉県川越市霞ケ関東"), kasumigaseki.end());
    for (const char* spelling : { "霞ヶ関", "霞ケ関", "霞ヵ関", "かすみがせき" }) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(utf8Lines(SearchTowns(DataDir, { sj(spelling), prefs, true })), kasumigaseki);
    }

    // Half-width digits find the full-width ones the list writes.
    const auto fullWidth = utf8Lines(SearchTowns(DataDir, { sj("北１０"), prefs }));
    ASSERT_FALSE(fullWidth.empty());
    EXPECT_TRUE(SearchTowns(DataDir, { sj("北10"), prefs }).empty());
    EXPECT_EQ(utf8Lines(SearchTowns(DataDir, { sj("北10"), prefs, true })), fullWidth);
}

TEST_F(RealList, EveryExactHitIsALooseHit)
{
    const auto prefs = ReadPrefectures(file(kPrefectureFile));
    // "\\" and "A" are also the second bytes of double-byte characters (十, ア): found byte-wise only.
    for (const char* text : { "町", "本町", "丁目", "ケ丘", "霞が関", "（", "ー", "１", "ヶ", "\\", "A" }) {
        SCOPED_TRACE(text);
        const auto exact = SearchTowns(DataDir, { sj(text), prefs });
        ASSERT_FALSE(exact.empty());
        const auto loose = SearchTowns(DataDir, { sj(text), prefs, true });
        // In the same order: the exact hits are a subsequence of the loose ones.
        auto next = loose.begin();
        for (const auto& hit : exact) {
            next = std::find(next, loose.end(), hit);
            ASSERT_NE(next, loose.end()) << Cp932ToUtf8(hit);
            ++next;
        }
    }
}

// The scan skips folding what cannot match; folding every record finds the same.
TEST_F(RealList, LooseScanEqualsFoldingEveryRecord)
{
    const auto prefs = ReadPrefectures(file(kPrefectureFile));
    for (const char* utf8 : { "ちょう", "ｶﾞｵｶ", "霞ヶ関", "センター", "ー", "1", "町", "がおか", "ﾁﾖﾀﾞｸﾁﾖﾀﾞ" }) {
        SCOPED_TRACE(utf8);
        const std::string text = sj(utf8);
        const std::u16string names = FoldText(text, FoldFor::Names);
        const std::u16string readings = FoldText(text, FoldFor::Readings);
        std::vector<std::string> expected;
        for (const auto& p : prefs) {
            for (const auto& c : ReadCities(file(kCityFile), p.FirstCity, p.CityCount)) {
                for (const auto& t : ReadTowns(file(kTownFile), c.FirstTown, c.TownCount)) {
                    const bool hit = (c.Name.str() + t.Name.str()).find(text) != std::string::npos
                        || (FoldText(c.Name.view(), FoldFor::Names) + FoldText(t.Name.view(), FoldFor::Names))
                                .find(names)
                            != std::u16string::npos
                        || (FoldText(c.Kana.view(), FoldFor::Readings) + FoldText(t.Kana.view(), FoldFor::Readings))
                                .find(readings)
                            != std::u16string::npos;
                    if (hit)
                        expected.push_back(
                            FormatZip7(t.Zip) + "," + t.PrefName.str() + t.CityName.str() + t.Name.str());
                }
            }
        }
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(SearchTowns(DataDir, { text, prefs, true }), expected);
    }
}

} // namespace
