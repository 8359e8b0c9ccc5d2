// The item list: one row of four GBK texts per item, in the column order of the
// window's list (name, price, address, ID). Rows are appended at the end; several
// rows may be selected. Every access happens on the window thread (workers go
// through the window port); observers let a view follow the changes.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace caixing::itemlist {

enum Column : int { kName = 0, kPrice = 1, kAddress = 2, kId = 3 };

struct ItemRow {
    std::string itemName;
    std::string itemPrice;
    std::string itemAddress;
    std::string itemId;
    const std::string& cell(int column) const;
};

// The rows a copy run takes: those with an offer ID, in order.
std::vector<ItemRow> rowsWithId(const std::vector<ItemRow>& rows);

class ItemList {
public:
    // What changed, for views: rows row .. row + count - 1 were appended, removed
    // or had their selection changed (count is 1 but for removals of a block of
    // rows); Cleared and Reset give row -1 and count 0.
    enum class Change { Appended, Removed, Cleared, Reset, Selection };
    using Observer = std::function<void(Change, int row, int count)>;
    using CountObserver = std::function<void(int count)>;

    int rowCount() const { return static_cast<int>(rows_.size()); }
    // Cell text; an empty text for a row or column out of range.
    std::string cellText(int row, int column) const;
    const ItemRow& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    const std::vector<ItemRow>& rows() const { return rows_; }

    void append(ItemRow row);
    // Deletes one row; false when out of range.
    bool deleteRow(int index);
    // Deletes exactly the selected rows, each block of adjacent ones at once
    // (bottom to top), then updateItemCount().
    void deleteSelectedRows();
    // Deletes exactly the rows at indexes (any order; those out of range are
    // ignored), each block of adjacent ones at once, then updateItemCount().
    void deleteRows(const std::vector<int>& indexes);
    // Deletes all rows, then updateItemCount().
    void clearList();
    // Replaces every row at once (import), then updateItemCount().
    void replaceAll(std::vector<ItemRow> rows);

    bool isSelected(int index) const;
    // Selects a row, adding it to the selection; false when out of range.
    bool selectRow(int index);
    void setSelected(int index, bool selected);
    void clearSelection();
    // Index of the selected row nearest the top; -1 when none.
    int firstSelectedRow() const;
    std::vector<int> selectedRows() const;

    // Index of the first row whose name equals name ignoring the case of Latin
    // letters; -1 when none.
    int findName(const std::string& name) const;
    // Index of the first row whose offer ID equals id exactly; -1 when none or
    // when id is empty.
    int findId(std::string_view id) const;
    // Deletes every row whose offer ID an earlier row already has (the first of
    // each ID stays; rows without an ID stay), then updateItemCount(). Returns
    // how many rows went.
    int deleteDuplicateIds();

    // Reports the current row count to the count observer (the "宝贝数" label).
    void updateItemCount();
    void setCountObserver(CountObserver observer) { countObserver_ = std::move(observer); }
    void addObserver(Observer observer) { observers_.push_back(std::move(observer)); }
    // The last count reported by updateItemCount() (what the label shows).
    int shownCount() const { return shownCount_; }

private:
    void notify(Change change, int row, int count = 1);
    void eraseRows(int first, int count);
    // Deletes the rows marked true (a copy: eraseRows changes selected_).
    void deleteMarked(std::vector<bool> marked);
    std::vector<ItemRow> rows_;
    std::vector<bool> selected_;
    std::vector<Observer> observers_;
    CountObserver countObserver_;
    int shownCount_ = 0;
};

}  // namespace caixing::itemlist
