/*
 * Keeps the item rows and a parallel selection vector of the same length, and every mutating
 * method changes both together so an index means the same row in each. Each change reaches the
 * registered observers through notify with the rows it touched. The separate count observer hears
 * only from updateItemCount, which bulk deletions, clear and replace call, but append and
 * deleteRow do not. Deleting the selected rows or an index list goes through deleteMarked, which
 * turns a mark vector into contiguous blocks and erases each block with one Removed notification.
 */
#include "itemlist/item_list.h"

#include "text/bytes.h"

#include <unordered_set>

namespace caixing::itemlist {

// Any column number other than name, price or address, out-of-range ones included, falls to the
// ID, so callers check the range first, as cellText does.
const std::string& ItemRow::cell(int column) const {
    switch (column) {
        case kName:
            return itemName;
        case kPrice:
            return itemPrice;
        case kAddress:
            return itemAddress;
        default:
            return itemId;
    }
}

std::string ItemList::cellText(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column > 3) return {};
    return rows_[static_cast<std::size_t>(row)].cell(column);
}

// selected_ grows with rows_ so both keep the same length; the new row starts unselected and is
// reported at rowCount() - 1 after the push.
void ItemList::append(ItemRow row) {
    rows_.push_back(std::move(row));
    selected_.push_back(false);
    notify(Change::Appended, rowCount() - 1);
}

// No range check here: callers keep first .. first + count - 1 inside the list. Both vectors lose
// the same block, and views get one Removed carrying the block's size.
void ItemList::eraseRows(int first, int count) {
    rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
    selected_.erase(selected_.begin() + first, selected_.begin() + first + count);
    notify(Change::Removed, first, count);
}

// Unlike the bulk deletions, this does not call updateItemCount, so shownCount() keeps the old
// count until a caller reports it.
bool ItemList::deleteRow(int index) {
    if (index < 0 || index >= rowCount()) return false;
    eraseRows(index, 1);
    return true;
}

// Keeps the rows in their order and drops those whose ID is empty.
std::vector<ItemRow> rowsWithId(const std::vector<ItemRow>& rows) {
    std::vector<ItemRow> out;
    for (const ItemRow& row : rows)
        if (!row.itemId.empty()) out.push_back(row);
    return out;
}

// Passes a copy, because eraseRows shrinks selected_ while deleteMarked still walks the marks.
void ItemList::deleteSelectedRows() { deleteMarked(selected_); }

// Out-of-range and repeated indexes only set or skip a mark, so {5, 2, 5} on four rows deletes
// just row 2.
void ItemList::deleteRows(const std::vector<int>& indexes) {
    std::vector<bool> marked(rows_.size(), false);
    for (int i : indexes)
        if (i >= 0 && i < rowCount()) marked[static_cast<std::size_t>(i)] = true;
    deleteMarked(marked);
}

void ItemList::deleteMarked(std::vector<bool> marked) {
    // Bottom to top, so the indexes of rows still to go stay valid; a view
    // follows one removal per block instead of one per row.
    for (int end = rowCount(); end > 0;) {
        // Example: marks F,T,T,F,T over five rows. The first pass finds last = 4 and first = 4 and
        // erases row 4; with end = 4 it finds last = 2 and first = 1 and erases rows 1..2; with
        // end = 1 no mark is left and the loop stops.
        int last = end - 1;
        while (last >= 0 && !marked[static_cast<std::size_t>(last)]) --last;
        if (last < 0) break;
        int first = last;
        while (first > 0 && marked[static_cast<std::size_t>(first) - 1]) --first;
        eraseRows(first, last - first + 1);
        end = first;
    }
    // Runs even when nothing was marked, so the count observer hears once per call.
    updateItemCount();
}

void ItemList::clearList() {
    rows_.clear();
    selected_.clear();
    notify(Change::Cleared, -1, 0);
    updateItemCount();
}

void ItemList::replaceAll(std::vector<ItemRow> rows) {
    rows_ = std::move(rows);
    // Imported rows all start unselected, and views get one Reset instead of one Appended per row.
    selected_.assign(rows_.size(), false);
    notify(Change::Reset, -1, 0);
    updateItemCount();
}

bool ItemList::isSelected(int index) const {
    return index >= 0 && index < rowCount() && selected_[static_cast<std::size_t>(index)];
}

bool ItemList::selectRow(int index) {
    if (index < 0 || index >= rowCount()) return false;
    setSelected(index, true);
    return true;
}

void ItemList::setSelected(int index, bool selected) {
    if (index < 0 || index >= rowCount()) return;
    // An unchanged state sends nothing, so clearSelection notifies only the rows that were
    // selected.
    if (selected_[static_cast<std::size_t>(index)] == selected) return;
    selected_[static_cast<std::size_t>(index)] = selected;
    notify(Change::Selection, index);
}

void ItemList::clearSelection() {
    for (int i = 0; i < rowCount(); ++i) setSelected(i, false);
}

int ItemList::firstSelectedRow() const {
    for (int i = 0; i < rowCount(); ++i)
        if (selected_[static_cast<std::size_t>(i)]) return i;
    return -1;
}

std::vector<int> ItemList::selectedRows() const {
    std::vector<int> out;
    for (int i = 0; i < rowCount(); ++i)
        if (selected_[static_cast<std::size_t>(i)]) out.push_back(i);
    return out;
}

int ItemList::findName(const std::string& name) const {
    for (int i = 0; i < rowCount(); ++i)
        if (text::equalsNoCase(rows_[static_cast<std::size_t>(i)].itemName, name)) return i;
    return -1;
}

int ItemList::findId(std::string_view id) const {
    if (id.empty()) return -1;
    for (int i = 0; i < rowCount(); ++i)
        if (rows_[static_cast<std::size_t>(i)].itemId == id) return i;
    return -1;
}

int ItemList::deleteDuplicateIds() {
    std::unordered_set<std::string_view> seen;
    std::vector<int> duplicates;
    for (int i = 0; i < rowCount(); ++i) {
        const std::string& id = rows_[static_cast<std::size_t>(i)].itemId;
        // insert's second is false for an ID already seen, so the first row with each ID stays and
        // empty IDs never count; IDs a,b,a,a give duplicates {2, 3}.
        if (!id.empty() && !seen.insert(id).second) duplicates.push_back(i);
    }
    seen.clear();  // its views point into rows that are about to go
    // Bottom to top, so the indexes of rows still to go stay valid.
    for (auto it = duplicates.rbegin(); it != duplicates.rend(); ++it) deleteRow(*it);
    // deleteRow sent one Removed per duplicate; the count is reported once here.
    updateItemCount();
    return static_cast<int>(duplicates.size());
}

void ItemList::updateItemCount() {
    // shownCount_ changes only here, so it can differ from rowCount() after append or deleteRow
    // until the next call.
    shownCount_ = rowCount();
    if (countObserver_) countObserver_(shownCount_);
}

void ItemList::notify(Change change, int row, int count) {
    // Observers run in the order they were added, each right after both vectors have changed.
    for (const auto& o : observers_) o(change, row, count);
}

}  // namespace caixing::itemlist
