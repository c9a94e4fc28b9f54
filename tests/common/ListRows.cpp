/*
 * Test lists are built here as UTF-8 field values and turned into the bytes of a list file only at
 * the end. A list function returns rows, a join function calls line() on each in turn, and line()
 * sends the text fields through sj(), which throws on a character that code page 932 lacks. Fields
 * a list leaves out keep the struct defaults, so changing a default in the header changes several
 * lists at once. generatedOfficeList() skips the row vector and returns finished bytes.
 */
#include "ListRows.h"

#include "TestFiles.h"

namespace kivonatest {

std::string Row::line() const
{
    // Only fields passed through q are converted and quoted; city and flags go out as they stand,
    // so they must be plain ASCII.
    auto q = [](const std::string& text) { return "\"" + sj(text) + "\""; };
    // The old code column is derived from the first three digits and padded with two spaces to
    // five characters: zip 0640941 gives "064  " and then "0640941". With the six columns in flags
    // this makes 15.
    return city + ",\"" + zip.substr(0, 3) + "  \"," + q(zip) + "," + q(prefKana) + "," + q(cityKana) + ","
        + q(townKana) + "," + q(pref) + "," + q(cityName) + "," + q(town) + "," + flags;
}

Row row(std::string city, std::string zip, std::string pref, std::string cityName, std::string town)
{
    // The three readings and flags keep their defaults, so even an 青森県 row made here carries the
    // 北海道 readings.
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
    // City codes ascend but postal codes do not (0640941 comes before 0010000), and 0010010 stands
    // for two towns, so order and duplicates are both exercised.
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
    // The first two rows lean on the defaults for the 北海道 names; the second is the default 旭ケ丘 row
    // with only its code and third flag changed.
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

std::string OfficeRow::line() const
{
    // An empty field becomes "" when quoted and nothing between its commas when not, so the column
    // count stays the same either way.
    auto q = [this](const std::string& text) { return quoted ? "\"" + sj(text) + "\"" : sj(text); };
    return city + "," + q(kana) + "," + q(name) + "," + q(pref) + "," + q(cityName) + "," + q(town) + "," + q(block)
        + "," + q(zip) + "," + q(oldZip) + "," + q(postOffice) + "," + kind + "," + several + "," + change;
}

std::string joinOfficeRows(const std::vector<OfficeRow>& rows, std::string_view lineEnd)
{
    std::string text;
    for (const auto& r : rows) {
        text += r.line();
        text += lineEnd;
    }
    return text;
}

std::vector<OfficeRow> smallOfficeList()
{
    // Left entirely at the defaults, which describe 財務省.
    OfficeRow zaimu;
    OfficeRow first {
        .kana = "ｶﾌﾞｼｷｶﾞｲｼﾔﾏﾄ", .name = "株式会社大和", .town = "丸の内", .block = "１丁目", .zip = "1008799"
    };
    // The empty block has to be written out, or the default ３丁目１－１ would appear in this row.
    OfficeRow box { .city = "01102",
        .kana = "ｷﾀｶﾞﾜｼｮｳｼﾞ",
        .name = "北川商事",
        .pref = "北海道",
        .cityName = "札幌市北区",
        .town = "北十条西",
        .block = "",
        .zip = "0010099",
        .oldZip = "001",
        .postOffice = "札幌北",
        .kind = "1" };
    OfficeRow hospital { .city = "01101",
        .kana = "ｱｻﾋｶﾞｵｶﾋﾞｮｳｲﾝ",
        .name = "旭ケ丘病院",
        .pref = "北海道",
        .cityName = "札幌市中央区",
        .town = "旭ケ丘",
        .block = "５丁目",
        .zip = "0640941",
        .oldZip = "064",
        .postOffice = "札幌中央" };
    OfficeRow second { .kana = "ｶﾌﾞｼｷｶﾞｲｼﾔｱｵｿﾞﾗ",
        .name = "株式会社青空",
        .town = "丸の内",
        .block = "２丁目",
        .zip = "1008799",
        .several = "1" };
    return { zaimu, first, box, hospital, second };
}

std::string generatedOfficeList(std::size_t count)
{
    static const char* const prefs[][3] = {
        { "13101", "東京都", "千代田区" },
        { "27128", "大阪府", "大阪市中央区" },
        { "01101", "北海道", "札幌市中央区" },
        { "47201", "沖縄県", "那覇市" },
    };
    // Strings rather than characters, because a full-width digit takes several bytes in UTF-8; i =
    // 12 gives １２.
    static const char* const wide[] = { "０", "１", "２", "３", "４", "５", "６", "７", "８", "９" };
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        std::string digits = std::to_string(i), wideDigits;
        for (const char c : digits)
            wideDigits += wide[c - '0'];
        const auto& p = prefs[i % 4];
        // Distinct codes from 0010000 up, in no particular order.
        const std::size_t zip = 10000 + (i * 7919) % 9980000;
        std::string zip7 = std::to_string(zip);
        // The code lies between 10000 and 9989999, five to seven digits, so the pad length cannot
        // go below zero: 17919 becomes 0017919, and oldZip is then 001.
        zip7.insert(0, 7 - zip7.size(), '0');
        OfficeRow r { .city = p[0],
            .kana = "ｼﾞｷﾞｮｳｼｮ" + digits,
            .name = "事業所" + wideDigits,
            .pref = p[1],
            .cityName = p[2],
            .town = "本町",
            .block = wideDigits + "番地",
            .zip = zip7,
            .oldZip = zip7.substr(0, 3),
            .postOffice = "中央",
            .kind = i % 5 == 0 ? "1" : "0" };
        text += r.line();
        text += "\r\n";
    }
    return text;
}

} // namespace kivonatest
