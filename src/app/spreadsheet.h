// The item list as a spreadsheet: a header row "宝贝名称", "宝贝价格", "宝贝地址",
// "id", then one row per list row in column order, every cell a text cell
// (number format "@").
#pragma once

#include <functional>
#include <string>

namespace caixing::itemlist {
class ItemList;
}

namespace caixing::app {

// Writes the sheet to path (UTF-8 file name), replacing the file; betweenRows
// (may be empty) runs before each list row. False when the file was not written.
bool writeSpreadsheet(const itemlist::ItemList& items, const std::string& path,
                      const std::function<void()>& betweenRows);

}  // namespace caixing::app
