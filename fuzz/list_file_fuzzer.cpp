// Any bytes read as a list file give rows without crashing; written back and
// read again they give the same rows: the text of the rows read from a list
// file's text is a fixed point (one pass may only drop spaces and line breaks at
// the two ends of the whole text).
#include "itemlist/item_list.h"
#include "itemlist/list_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using caixing::itemlist::ItemList;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace caixing::itemlist;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    int skipped = 0;
    ItemList list;
    list.replaceAll(parseListFile(bytes, &skipped));
    if (skipped < 0) std::abort();

    const std::string once = listFileText(list);
    ItemList again;
    again.replaceAll(parseListFile(once, &skipped));
    if (skipped != 0 || again.rowCount() != list.rowCount()) std::abort();
    if (listFileText(again) != once) std::abort();
    for (int i = 0; i < list.rowCount(); ++i) {
        // Only the first name and the last address can lose their ends.
        const ItemRow& a = list.row(i);
        const ItemRow& b = again.row(i);
        if (a.itemId != b.itemId || a.itemPrice != b.itemPrice) std::abort();
        if (i > 0 && a.itemName != b.itemName) std::abort();
        if (i + 1 < list.rowCount() && a.itemAddress != b.itemAddress) std::abort();
    }

    // The list's own operations on whatever rows came in.
    for (int i = 0; i < list.rowCount(); i += 2) list.selectRow(i);
    if (list.rowCount() > 0) (void)list.findName(list.row(list.rowCount() - 1).itemName);
    list.deleteSelectedRows();
    for (int i = 0; i < list.rowCount(); ++i)
        if (list.isSelected(i)) std::abort();
    return 0;
}
