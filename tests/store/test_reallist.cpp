// The national list as the postal authority distributes it, converted whole.
#include "StoreTestSupport.h"

#include "files/WholeNames.h"
#include "text/TextFold.h"
#include "text/WrittenText.h"

using namespace kivonatest;
using namespace storetest;

namespace {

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

// The towns of the list as a person reads them: a line that leaves a bracket
// open goes on on the next lines of the same code and municipality, up to the
// line that closes it; the name is the lines' names joined.
std::vector<ListRow> wholeTowns(const std::vector<ListRow>& rows)
{
    const std::string open = sj("（"), close = sj("）");
    const auto count = [](const std::string& s, const std::string& what) {
        int n = 0;
        for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += what.size())
            ++n;
        return n;
    };
    std::vector<ListRow> towns;
    int depth = 0;
    for (const ListRow& r : rows) {
        if (depth > 0 && r.zip == towns.back().zip && r.city == towns.back().city) {
            towns.back().town += r.town;
        } else {
            towns.push_back(r);
            depth = 0;
        }
        depth += count(r.town, open) - count(r.town, close);
    }
    return towns;
}

class RealList : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const ConvertedList& list = BundledListConverted();
        dir = list.dir.get();
        csv = list.csv;
        skipReason = list.skipReason;
        failure = list.failure;
        if (skipReason.empty() && failure.empty()) rows = new std::vector<ListRow>(readList(csv));
    }
    static void TearDownTestSuite()
    {
        delete rows;
        rows = nullptr;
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
    // Every code finds as many addresses as the list has towns with it (a
    // town written over several lines is one).
    std::map<std::string, std::size_t> perCode;
    for (const auto& r : wholeTowns(*rows))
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
    const std::string machi = sj("町");
    // The towns with their whole names, however long and over however many lines.
    std::vector<std::string> expected;
    for (const auto& r : wholeTowns(*rows)) {
        if ((r.cityName.substr(0, 20) + r.town).find(machi) != std::string::npos)
            expected.push_back(std::string(7 - std::min<std::size_t>(7, r.zip.size()), '0') + r.zip + ","
                + r.pref.substr(0, 8) + r.cityName.substr(0, 20) + r.town);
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
    // The same towns, those the spelling finds exactly first.
    auto sorted = [](std::vector<std::string> lines) {
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    for (const char* spelling : { "霞ヶ関", "霞ケ関", "霞ヵ関", "かすみがせき", "kasumigaseki" }) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(sorted(utf8Lines(SearchTowns(DataDir, { sj(spelling), prefs, true }))), sorted(kasumigaseki));
    }

    // Half-width digits find the full-width ones the list writes.
    const auto fullWidth = utf8Lines(SearchTowns(DataDir, { sj("北１０"), prefs }));
    ASSERT_FALSE(fullWidth.empty());
    EXPECT_TRUE(SearchTowns(DataDir, { sj("北10"), prefs }).empty());
    const auto halfWidth = utf8Lines(SearchTowns(DataDir, { sj("北10"), prefs, true }));
    for (const auto& line : fullWidth)
        EXPECT_NE(std::find(halfWidth.begin(), halfWidth.end(), line), halfWidth.end()) << line;
}

// Whether `text` starts on a character of the hit line's address, as the
// loose search's exact test asks.
bool startsOnCharacter(std::string_view line, std::string_view text)
{
    const std::string_view address = line.substr(line.find(',') + 1);
    for (std::size_t i = 0; i + text.size() <= address.size();) {
        if (address.compare(i, text.size(), text) == 0) return true;
        i += IsCp932LeadByte(static_cast<unsigned char>(address[i])) ? 2 : 1;
    }
    return false;
}

TEST_F(RealList, EveryExactHitIsALooseHit)
{
    const auto prefs = ReadPrefectures(file(kPrefectureFile));
    // "\\" and "A" are also the second bytes of double-byte characters (十, ア): found byte-wise by the exact search
    // only.
    for (const char* text : { "町", "本町", "丁目", "ケ丘", "霞が関", "（", "ー", "１", "ヶ", "\\", "A" }) {
        SCOPED_TRACE(text);
        const auto exact = SearchTowns(DataDir, { sj(text), prefs });
        ASSERT_FALSE(exact.empty());
        const auto loose = SearchTowns(DataDir, { sj(text), prefs, true });
        // First and in the same order: the exact hits where the text starts on a
        // character (a half-width letter is no second byte of a kanji).
        std::vector<std::string> onCharacters;
        for (const auto& hit : exact)
            if (startsOnCharacter(hit, sj(text))) onCharacters.push_back(hit);
        ASSERT_LE(onCharacters.size(), loose.size());
        EXPECT_TRUE(std::equal(onCharacters.begin(), onCharacters.end(), loose.begin()));
        if (std::string_view(text) == "\\") {
            EXPECT_TRUE(onCharacters.empty());
        }
    }
}

// The scan skips folding what cannot match; folding every record finds the same.
TEST_F(RealList, LooseScanEqualsFoldingEveryRecord)
{
    const auto prefs = ReadPrefectures(file(kPrefectureFile));
    const std::string county = sj("郡"), shi = sj("市"), none = sj("以下に掲載がない場合"),
                      lots = sj("の次に番地がくる場合");
    const auto startsWith
        = [](std::u16string_view s, std::u16string_view prefix) { return !s.empty() && s.starts_with(prefix); };
    for (const char* utf8 :
        { "ちょう", "ｶﾞｸｴﾝ", "霞ヶ関", "センター", "ー", "1", "町", "がくえん", "ﾁﾖﾀﾞｸﾁﾖﾀﾞ", "かに" }) {
        SCOPED_TRACE(utf8);
        const std::string text = sj(utf8);
        const std::u16string names = FoldSearchText(text, FoldFor::Names);
        const std::u16string readings = FoldSearchText(text, FoldFor::Readings);
        std::vector<std::string> groups[3];
        for (const auto& p : prefs) {
            for (const auto& c : ReadCities(file(kCityFile), p.FirstCity, p.CityCount)) {
                const std::u16string city = FoldText(c.Kana.view(), FoldFor::Readings);
                std::vector<std::u16string> starts { city };
                if (c.Name.str().find(county) != std::string::npos && city.find(u"グン") != std::u16string::npos)
                    starts.push_back(city.substr(city.find(u"グン") + 2));
                // A ward: after each シ of the city's reading.
                if (const auto at = c.Name.str().find(shi); at != std::string::npos && at + 2 < c.Name.str().size())
                    for (std::size_t i = 0; i + 1 < city.size(); ++i)
                        if (city[i] == u'シ') starts.push_back(city.substr(i + 1));
                for (const auto& row : ReadTownRowsIn(dir->path(), c)) {
                    const TTownRec& t = row.Rec;
                    const std::string line = FormatZip7(t.Zip) + "," + t.PrefName.str() + t.CityName.str() + row.Name;
                    const std::string h = c.Name.str() + row.Name;
                    bool exact = false;
                    for (std::size_t i = 0; i + text.size() <= h.size() && !exact;
                         i += IsCp932LeadByte(static_cast<unsigned char>(h[i])) ? 2 : 1)
                        exact = h.compare(i, text.size(), text) == 0;
                    if (exact) {
                        groups[0].push_back(line);
                        continue;
                    }
                    if ((FoldText(c.Name.view(), FoldFor::Names) + FoldText(row.Name, FoldFor::Names)).find(names)
                        != std::u16string::npos) {
                        groups[1].push_back(line);
                        continue;
                    }
                    const bool placeholder = row.Name == none || row.Name.ends_with(lots);
                    std::string kana = t.Kana.str();
                    kana = kana.substr(0, std::min(kana.find('('), kana.find(sj("（"))));
                    const std::u16string town = placeholder ? u"" : FoldText(kana, FoldFor::Readings);
                    bool reading = startsWith(town, readings);
                    for (const auto& start : starts)
                        reading = reading || startsWith(start, readings)
                            || (!start.empty() && startsWith(start + town, readings));
                    if (reading) groups[2].push_back(line);
                }
            }
        }
        std::vector<std::string> expected = groups[0];
        expected.insert(expected.end(), groups[1].begin(), groups[1].end());
        expected.insert(expected.end(), groups[2].begin(), groups[2].end());
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(SearchTowns(DataDir, { text, prefs, true }), expected);
    }
}

} // namespace

namespace {

// Queries a person types, each with hits it must give (in this order, not
// necessarily next to each other) and hits it must not give.
TEST_F(RealList, LooseSearchTable)
{
    const auto prefs = ReadPrefectures(file(kPrefectureFile));
    struct Case {
        const char* text;
        std::vector<const char*> mustInOrder;
        std::vector<const char*> mustNot;
    };
    const char* const sapporoChuo = "0600001,北海道札幌市中央区北一条西（１～１９丁目）";
    const char* const placeholder = "0600000,北海道札幌市中央区以下に掲載がない場合";
    const std::vector<Case> cases {
        // The exact hits first.
        { "かが", { "9592206,新潟県阿賀野市かがやき", "9220000,石川県加賀市以下に掲載がない場合" }, {} },
        { "霞が関", { "1000013,東京都千代田区霞が関（次のビルを除く）", "3501103,埼玉県川越市霞ケ関東" }, {} },
        { "霞ヶ関", { "3501103,埼玉県川越市霞ケ関東", "1000013,東京都千代田区霞が関（次のビルを除く）" }, {} },
        // The particle only between kanji; the readings of notes and placeholders are no readings.
        { "かない", {}, { placeholder } },
        { "あかぼの", {}, { "0880122,北海道釧路市音別町あけぼの" } },
        { "かに", { "5090200,岐阜県可児市以下に掲載がない場合" }, { placeholder } },
        { "いか", {}, { placeholder } },
        { "けい", {}, { placeholder } },
        { "ばあい", {}, { placeholder } },
        { "かい", {}, { "1007001,東京都千代田区丸の内ＪＰタワー（１階）" } },
        // A reading matches from the start of the city's or the town's reading.
        { "しか", {}, { "0400061,北海道函館市海岸町" } },
        { "はこだてしかいがん", { "0400061,北海道函館市海岸町" }, {} },
        // Numbers, old forms, small kana.
        { "北1条西", { sapporoChuo }, {} },
        { "３条", { "9550000,新潟県三条市以下に掲載がない場合" }, {} },
        { "髙崎", { "3700000,群馬県高崎市以下に掲載がない場合" }, {} },
        { "さつぽろ", { "0600000,北海道札幌市中央区以下に掲載がない場合" }, {} },
        { "竜ケ崎", { "3010000,茨城県龍ケ崎市以下に掲載がない場合" }, {} },
        // Romaji.
        { "shibuya", { "1500000,東京都渋谷区以下に掲載がない場合" }, {} },
        { "Sibuya", { "1500000,東京都渋谷区以下に掲載がない場合" }, {} },
        { "sapporo", { "0600000,北海道札幌市中央区以下に掲載がない場合" }, {} },
        { "kasumigaseki", { "3501103,埼玉県川越市霞ケ関東", "1000013,東京都千代田区霞が関（次のビルを除く）" }, {} },
        { "chuo", { "0600000,北海道札幌市中央区以下に掲載がない場合" }, {} },
        { "tyuuou", { "0600000,北海道札幌市中央区以下に掲載がない場合" }, {} },
        // Readings longer than the records hold, whole.
        { "ひがしそのぎちょう", { "8593800,長崎県東彼杵郡東彼杵町以下に掲載がない場合" }, {} },
        { "きっしょういんしんでんいちのだんちょう", { "6018397,京都府京都市南区吉祥院新田壱ノ段町" }, {} },
        { "にしきょうごくひがしむこうがわらちょう", { "6150825,京都府京都市右京区西京極東向河原町" }, {} },
        { "きっしょういんにしのしょうひがしやしきちょう", { "6018311,京都府京都市南区吉祥院西ノ庄東屋敷町" }, {} },
        { "うなづきまちあいもとはしづめひがしかんりんちない", { "9380175,富山県黒部市宇奈月町愛本橋爪東官林地内" },
            {} },
        { "おんべつちょうおんべつげんやひがし", { "0880109,北海道釧路市音別町音別原野東" }, {} },
        { "じんせきこうげんちょう", { "7201800,広島県神石郡神石高原町以下に掲載がない場合" },
            {} }, // after the county, in a city reading cut
        // A half-width letter is no second byte of a kanji.
        { "ｰ", {}, { "0600001,北海道札幌市中央区北一条西（１～１９丁目）" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto text = LooseSearchTextToCp932(c.text);
        ASSERT_TRUE(text);
        const auto hits = utf8Lines(SearchTowns(DataDir, { *text, prefs, true }));
        auto next = hits.begin();
        for (const char* line : c.mustInOrder) {
            next = std::find(next, hits.end(), line);
            ASSERT_NE(next, hits.end()) << line;
        }
        for (const char* line : c.mustNot)
            EXPECT_EQ(std::find(hits.begin(), hits.end(), line), hits.end()) << line;
    }
}

// The tool takes the lines one by one, the window all at once: the same
// lines in the same order, with tens of thousands held back for the later groups.
TEST_F(RealList, SearchHandsOutTheSameLinesEitherWay)
{
    const auto prefs = ReadPrefectures(file(kPrefectureFile));
    for (const char* utf8 : { "ｶ", "し", "町" }) {
        for (const bool loose : { false, true }) {
            SCOPED_TRACE(std::string(utf8) + (loose ? " loose" : " exact"));
            const SearchOptions options { *LooseSearchTextToCp932(utf8), prefs, loose };
            std::vector<std::string> handed;
            SearchTowns(DataDir, options, [&](std::string_view line) { handed.emplace_back(line); });
            EXPECT_GT(handed.size(), 100u);
            EXPECT_EQ(handed, SearchTowns(DataDir, options));
        }
    }
}

// Ways of typing one thing that find the same towns.
TEST_F(RealList, LooseSpellingsFindTheSame)
{
    const auto prefs = ReadPrefectures(file(kPrefectureFile));
    auto search = [&](const char* utf8) {
        auto hits = SearchTowns(DataDir, { *LooseSearchTextToCp932(utf8), prefs, true });
        std::sort(hits.begin(), hits.end());
        return hits;
    };
    const std::vector<std::vector<const char*>> groups {
        { "髙崎", "高崎" },
        { "さつぽろ", "さっぽろ", "sapporo", "SAPPORO" },
        { "ゔぃ", "ヴィ" },
        { "ｶ ﾞｸｴﾝ", "がくえん", "ｶﾞｸｴﾝ" }, // a mark after a space joins its letter
        { "chuo", "tyuuou", "ちゅうおう", "chuuou" },
        { "shibuya", "sibuya", "しぶや" },
    };
    for (const auto& group : groups) {
        const auto first = search(group[0]);
        EXPECT_FALSE(first.empty()) << group[0];
        for (std::size_t i = 1; i < group.size(); ++i)
            EXPECT_EQ(search(group[i]), first) << group[0] << " / " << group[i];
    }
}

} // namespace

// Every town as the window copies it (its whole name): no bracket of a note
// left, the city always there, and only the placeholders written as the city
// alone.
TEST_F(RealList, EveryAddressWrittenAsOnAnEnvelope)
{
    const auto towns = ReadTownRowsIn(dir->path(), 0, 124825);
    ASSERT_EQ(towns.size(), wholeTowns(*rows).size());
    std::size_t cityAlone = 0, floors = 0;
    for (const TTownRow& row : towns) {
        const TTownRec& t = row.Rec;
        const std::string city = t.PrefName.str() + t.CityName.str();
        const std::string name = row.Name;
        const std::string written = CleanAddressText(city, name);
        SCOPED_TRACE(Cp932ToUtf8(city + name));
        // Bytes compared as characters: the written text decodes without a cut character.
        const std::string utf8 = Cp932ToUtf8(written);
        ASSERT_EQ(utf8.find("（"), std::string::npos) << utf8;
        ASSERT_EQ(utf8.find("）"), std::string::npos) << utf8;
        ASSERT_EQ(written.compare(0, city.size(), city), 0) << utf8;
        if (written.size() == city.size()) {
            ++cityAlone;
            const std::string n = Cp932ToUtf8(name);
            ASSERT_TRUE(n == "以下に掲載がない場合" || n.ends_with("の次に番地がくる場合") || n.ends_with("一円")) << n;
        }
        if (utf8.ends_with("階") && Cp932ToUtf8(name).ends_with("階）")) ++floors;
    }
    EXPECT_GT(cityAlone, 1870u);
    EXPECT_GT(floors, 2000u) << "the floors of the buildings kept";
}

// The names the records cut or split, whole: 渋谷サクラステージ's floors (each
// floor a code of its own, the names longer than a record holds), a note the
// list writes over three lines (066-0005), shown, looked up, searched and
// listed as the list means them.
TEST_F(RealList, WholeNames)
{
    const std::string tower = "東京都渋谷区桜丘町渋谷サクラステージＳＨＩＢＵＹＡサイドＳＨＩＢＵＹＡタワー";
    const std::string kyowa
        = "北海道千歳市協和（８８－２、２７１－１０、３４３－２、４０４－１、４２７－３、４３１－１２、"
          "４４３－６、６０８－２、６４１－８、８１４、８４２－５、１１３７－３、１３９２、１６５７、"
          "１７５２番地）";
    struct Case {
        const char* code;
        std::string address, onEnvelope;
    };
    const std::vector<Case> cases {
        { "1506207", tower + "（７階）", tower + "７階" },
        { "1506239", tower + "（３９階）", tower + "３９階" },
        { "1506290", tower + "（地階・階層不明）", tower },
        { "0660005", kyowa, "北海道千歳市協和" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TArrayOfString addresses;
        GetAddressesByZip(c.code, addresses);
        ASSERT_EQ(addresses.size(), 1u);
        EXPECT_EQ(Cp932ToUtf8(addresses[0]), c.address);
        EXPECT_EQ(Cp932ToUtf8(CleanAddressText(addresses[0])), c.onEnvelope);
    }

    // The tower's floors: one row each in the town list, all with their floor.
    const auto prefs = ReadPrefectures(file(kPrefectureFile));
    std::size_t floors = 0;
    for (const auto& c : ReadCities(file(kCityFile), prefs.at(12).FirstCity, prefs.at(12).CityCount)) {
        if (Cp932ToUtf8(c.Name.view()) != "渋谷区") continue;
        for (const auto& row : ReadTownRowsIn(dir->path(), c)) {
            const std::string name = Cp932ToUtf8(row.Name);
            if (name.find("サクラステージ") == std::string::npos) continue;
            ++floors;
            EXPECT_TRUE(name.ends_with("階）") || name.ends_with("階層不明）")) << name;
        }
    }
    EXPECT_EQ(floors, 34u);

    // The search lists each once, whole; a text in a later line of the note finds the town.
    for (const bool loose : { false, true }) {
        const auto hits = utf8Lines(SearchTowns(DataDir, { sj("１７５２番地"), prefs, loose }));
        EXPECT_EQ(hits, std::vector<std::string> { "0660005," + kyowa });
        const auto towerHits = SearchTowns(DataDir, { sj("サクラステージ"), prefs, loose });
        EXPECT_EQ(towerHits.size(), 34u);
    }

    // Every town the list writes over several lines is one row, one address of its code.
    std::size_t split = 0;
    std::map<std::string, std::size_t> towns;
    for (const auto& r : wholeTowns(*rows))
        ++towns[r.zip];
    std::map<std::string, std::size_t> lines;
    for (const auto& r : *rows)
        ++lines[r.zip];
    for (const auto& [code, n] : lines) {
        if (towns[code] == n) continue;
        ++split;
        TArrayOfString addresses;
        GetAddressesByZip(code, addresses);
        EXPECT_EQ(addresses.size(), towns[code]) << code;
    }
    EXPECT_EQ(split, 208u);
}

// The search as people type into it: a code, an address from its
// prefecture, romaji, small kana for large.
TEST_F(RealList, SearchAsTyped)
{
    const auto prefs = ReadPrefectures(file(kPrefectureFile));
    const std::vector<TPrefectureRec> tokyo { prefs.at(12) };
    for (const bool loose : { false, true }) {
        SCOPED_TRACE(loose);
        // A code lists the towns the lookup gives.
        TArrayOfString addresses;
        GetAddressesByZip("1000001", addresses);
        ASSERT_EQ(addresses.size(), 1u);
        for (const char* code : { "1000001", "100-0001", "１００－０００１", "〒1000001" })
            EXPECT_EQ(SearchTowns(DataDir, { sj(code), prefs, loose }),
                std::vector<std::string> { "1000001," + addresses[0] })
                << code;
        // 東京都渋谷区 as 渋谷区 in 東京都.
        const auto ward = SearchTowns(DataDir, { sj("渋谷区"), tokyo, loose });
        ASSERT_GT(ward.size(), 100u);
        EXPECT_EQ(SearchTowns(DataDir, { sj("東京都渋谷区"), prefs, loose }), ward);
    }
    // tokyo read from the start of a reading: not 時吉 (ﾄｷﾖｼ), nor the note of 毛萱 on its second line.
    for (const auto& hit : utf8Lines(SearchTowns(DataDir, { sj("tokyo"), prefs, true }))) {
        EXPECT_EQ(hit.find("時吉"), std::string::npos) << hit;
        EXPECT_EQ(hit.find("毛萱"), std::string::npos) << hit;
    }
    // kyo is キョ, and the list writes it so.
    EXPECT_EQ(utf8Lines(SearchTowns(DataDir, { sj("kyoto"), prefs, true })).front(),
        "6030000,京都府京都市北区以下に掲載がない場合");
    // 四ッ谷 and 四ツ谷: one set of towns.
    auto sorted = [&](const char* text) {
        auto hits = SearchTowns(DataDir, { sj(text), prefs, true });
        std::sort(hits.begin(), hits.end());
        return hits;
    };
    EXPECT_GT(sorted("四ッ谷").size(), 10u);
    EXPECT_EQ(sorted("四ッ谷"), sorted("四ツ谷"));
}
