/*
 * Writes the item list to an xlsx workbook through libxlsxwriter: one header row, then one row per
 * list row, converting each cell from GBK to UTF-8 and writing it with a text number format.
 */
#include "app/spreadsheet.h"

#include <xlsxwriter.h>

#include "itemlist/item_list.h"
#include "text/codepage.h"

namespace caixing::app {

bool writeSpreadsheet(const itemlist::ItemList& items, const std::string& path,
                      const std::function<void()>& betweenRows) {
    lxw_workbook* book = workbook_new(path.c_str());
    if (!book) return false;
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* textFormat = workbook_add_format(book);
    // Number format "@" keeps ids and prices as text, so the sheet shows them exactly as in the
    // list.
    format_set_num_format(textFormat, "@");
    static const char* const headers[] = {"宝贝名称", "宝贝价格", "宝贝地址", "id"};
    // Row 0 is the header, so list row r goes to sheet row r + 1.
    for (lxw_col_t c = 0; c < 4; ++c) worksheet_write_string(sheet, 0, c, headers[c], textFormat);
    for (int r = 0; r < items.rowCount(); ++r) {
        if (betweenRows) betweenRows();
        for (int c = 0; c < 4; ++c) {
            // The list holds GBK text; libxlsxwriter takes UTF-8 strings.
            std::string cell = text::gbkToUtf8(items.cellText(r, c));
            worksheet_write_string(sheet, static_cast<lxw_row_t>(r + 1), static_cast<lxw_col_t>(c),
                                   cell.c_str(), textFormat);
        }
    }
    // The file is written and the workbook freed here; any earlier write error also shows up as a
    // non-zero result.
    return workbook_close(book) == LXW_NO_ERROR;
}

}  // namespace caixing::app
