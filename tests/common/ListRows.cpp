#include "ListRows.h"

#include "TestFiles.h"

namespace kivonatest {

std::string Row::line() const
{
    auto q = [](const std::string& text) { return "\"" + sj(text) + "\""; };
    return city + ",\"" + zip.substr(0, 3) + "  \"," + q(zip) + "," + q(prefKana) + "," + q(cityKana) + ","
        + q(townKana) + "," + q(pref) + "," + q(cityName) + "," + q(town) + "," + flags;
}

Row row(std::string city, std::string zip, std::string pref, std::string cityName, std::string town)
{
    Row r;
    r.city = std::move(city);
    r.zip = std::move(zip);
    r.pref = std::move(pref);
    r.cityName = std::move(cityName);
    r.town = std::move(town);
    return r;
}

std::string joinRows(const std::vector<Row>& rows, std::string_view lineEnd)
{
    std::string text;
    for (const auto& r : rows) {
        text += r.line();
        text += lineEnd;
    }
    return text;
}

std::vector<Row> smallList()
{
    return {
        row("01101", "0600000", "北海道", "札幌市中央区", "以下に掲載がない場合"),
        row("01101", "0640941", "北海道", "札幌市中央区", "旭ケ丘"),
        row("01102", "0010000", "北海道", "札幌市北区", "以下に掲載がない場合"),
        row("01102", "0010010", "北海道", "札幌市北区", "北十条西"),
        row("01102", "0010010", "北海道", "札幌市北区", "北十一条西"),
        row("01103", "0650000", "北海道", "札幌市東区", "本町"),
        row("02201", "0300000", "青森県", "青森市", "以下に掲載がない場合"),
        row("02201", "0300861", "青森県", "青森市", "長島"),
    };
}

namespace {

    constexpr const char* kNotListedKana = "ｲｶﾆｹｲｻｲｶﾞﾅｲﾊﾞｱｲ"; // 以下に掲載がない場合

} // namespace

std::vector<Row> threeTownList()
{
    return {
        { .city = "01101", .zip = "0600000", .townKana = kNotListedKana, .town = "以下に掲載がない場合" },
        { .city = "01101", .zip = "0640941", .flags = "0,0,1,0,0,0" },
        { .city = "13101",
            .zip = "1000001",
            .prefKana = "ﾄｳｷｮｳﾄ",
            .cityKana = "ﾁﾖﾀﾞｸ",
            .townKana = "ﾁﾖﾀﾞ",
            .pref = "東京都",
            .cityName = "千代田区",
            .town = "千代田" },
    };
}

std::vector<Row> okinawaList()
{
    return { { .city = "47201",
        .zip = "9000000",
        .prefKana = "ｵｷﾅﾜｹﾝ",
        .cityKana = "ﾅﾊｼ",
        .townKana = kNotListedKana,
        .pref = "沖縄県",
        .cityName = "那覇市",
        .town = "以下に掲載がない場合" } };
}

std::vector<Row> kyotoList()
{
    return { { .city = "26101",
        .zip = "6030000",
        .prefKana = "ｷｮｳﾄﾌ",
        .cityKana = "ｷｮｳﾄｼｷﾀｸ",
        .townKana = kNotListedKana,
        .pref = "京都府",
        .cityName = "京都市北区",
        .town = "以下に掲載がない場合" } };
}

} // namespace kivonatest
