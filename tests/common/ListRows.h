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

} // namespace kivonatest
