// Rows of the national list written from UTF-8 test text, and the small lists
// the tests import, extract and download.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivonatest {

// One row of the national list, in UTF-8 and in the list's column order;
// line() gives the quoted code page 932 row as the postal authority writes it
// (all 15 fields, no line break).
struct Row {
    std::string city = "01101";
    std::string zip = "0600000";
    std::string prefKana = "ﾎｯｶｲﾄﾞｳ";
    std::string cityKana = "ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ";
    std::string townKana = "ｱｻﾋｶﾞｵｶ";
    std::string pref = "北海道";
    std::string cityName = "札幌市中央区";
    std::string town = "旭ケ丘";
    std::string flags = "0,0,0,0,0,0"; // the six closing numeric columns

    std::string line() const;
};

// A row with the given codes and names and the default readings.
Row row(std::string city, std::string zip, std::string pref, std::string cityName, std::string town);

// The rows' lines, each ended by `lineEnd`: a list file's bytes.
std::string joinRows(const std::vector<Row>& rows, std::string_view lineEnd = "\r\n");

// Two prefectures: 北海道 with three cities, 青森県 with one (eight rows).
std::vector<Row> smallList();

// Three towns in 北海道 and 東京都, with their real readings: the list an
// update brings in the update tests.
std::vector<Row> threeTownList();

// One town in 沖縄県: the older list a data folder holds before an update.
std::vector<Row> okinawaList();

// One town in 京都府: a stale KEN_ALL.CSV of yet another list.
std::vector<Row> kyotoList();

// One line of the office list (JIGYOSYO.CSV), in UTF-8 and in the list's
// column order; line() gives the code page 932 line, text fields quoted
// (or, with quoted false, none of them), no line break.
struct OfficeRow {
    std::string city = "13101";
    std::string kana = "ｻﾞｲﾑｼｮｳ";
    std::string name = "財務省";
    std::string pref = "東京都";
    std::string cityName = "千代田区";
    std::string town = "霞が関";
    std::string block = "３丁目１－１";
    std::string zip = "1008940";
    std::string oldZip = "100";
    std::string postOffice = "銀座";
    std::string kind = "0";
    std::string several = "0";
    std::string change = "0";
    bool quoted = true;

    std::string line() const;
};

std::string joinOfficeRows(const std::vector<OfficeRow>& rows, std::string_view lineEnd = "\r\n");

// Five offices of our own: 財務省 (1008940), two offices of one code apart in
// the list (1008799), a post office box whose code starts with zeros
// (0010099), and an office sharing 旭ケ丘's code of smallList() (0640941).
std::vector<OfficeRow> smallOfficeList();

// A list of `count` made-up offices in the office list's form, spread over
// the country's codes and a few prefectures, as large as the real one at
// 22,000; the same for the same count. Office i is named "事業所" and i in
// full-width digits.
std::string generatedOfficeList(std::size_t count);

} // namespace kivonatest
