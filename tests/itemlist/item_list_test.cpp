/*
 * Tests for ItemList: deleting the selected rows, the count and change observers, selection
 * queries, cell lookup, name and ID searches and removal of duplicate IDs. Each test builds a
 * list, acts on it, then checks the rows that are left, the selection and what the observers
 * heard.
 */
#include "itemlist/item_list.h"

#include <gtest/gtest.h>

#include <tuple>

namespace caixing::itemlist {
namespace {

ItemList listOf(std::initializer_list<const char*> names) {
    ItemList list;
    int id = 1;
    // The comma operator raises id after each append, so every row gets the next number.
    for (const char* n : names) list.append({n, "", "http://x/" + std::to_string(id), std::to_string(id)}), ++id;
    return list;
}

// Deletion goes by selected index, not by name: rows 2 and 3 ("b" and "c") go, and "B" stays even
// though "b" was selected.
TEST(ItemList, DeleteSelectedRowsRemovesExactlyTheSelectedOnes) {
    // Two rows share a name and only the lower one is selected: the lower one goes.
    ItemList list = listOf({"a", "B", "b", "c"});
    int counted = -1;
    list.setCountObserver([&](int n) { counted = n; });
    list.selectRow(2);
    list.selectRow(3);
    list.deleteSelectedRows();
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.cellText(0, kName), "a");
    EXPECT_EQ(list.cellText(1, kName), "B");
    // The count observer hears the row count after the deletion. The selection vanishes with the
    // deleted rows, so firstSelectedRow reports -1.
    EXPECT_EQ(counted, 2);
    EXPECT_EQ(list.firstSelectedRow(), -1);
}

// A view hears one removal per block of adjacent selected rows, bottom block
// first, with indexes that are valid when it hears them.
TEST(ItemList, DeleteSelectedRowsRemovesBlocksBottomUp) {
    ItemList list = listOf({"a", "b", "c", "d", "e", "f", "g"});
    std::vector<std::tuple<ItemList::Change, int, int>> heard;
    list.addObserver([&](ItemList::Change change, int row, int count) {
        // Selection notices are dropped so that only the removals are compared.
        if (change != ItemList::Change::Selection) heard.emplace_back(change, row, count);
    });
    // The selected rows 0, 2, 3, 4 and 6 form the blocks {6}, {2,3,4} and {0}. Removing the bottom
    // block first keeps the upper indexes valid, and rows 1 ("b") and 5 ("f") are left.
    for (int row : {0, 2, 3, 4, 6}) list.selectRow(row);
    list.deleteSelectedRows();
    using C = ItemList::Change;
    EXPECT_EQ(heard, (std::vector<std::tuple<C, int, int>>{
                         {C::Removed, 6, 1}, {C::Removed, 2, 3}, {C::Removed, 0, 1}}));
    std::vector<std::string> names;
    for (const auto& r : list.rows()) names.push_back(r.itemName);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "f"}));
    EXPECT_EQ(list.firstSelectedRow(), -1);

    ItemList all = listOf({"a", "b", "c"});
    heard.clear();
    all.addObserver([&](ItemList::Change change, int row, int count) {
        heard.emplace_back(change, row, count);
    });
    all.deleteSelectedRows();  // nothing selected: nothing heard
    for (int row : {0, 1, 2}) all.selectRow(row);
    // Drops whatever the three selectRow calls reported, so only the deletion is compared.
    heard.clear();
    all.deleteSelectedRows();
    // A fully selected list is a single block: one removal at 0 of 3 rows.
    EXPECT_EQ(heard, (std::vector<std::tuple<C, int, int>>{{C::Removed, 0, 3}}));
    EXPECT_EQ(all.rowCount(), 0);
}

TEST(ItemList, SelectionAndCells) {
    ItemList list = listOf({"a", "b", "c"});
    EXPECT_EQ(list.firstSelectedRow(), -1);
    list.selectRow(2);
    list.selectRow(1);
    // selectedRows is ascending whatever order the rows were selected in. Row 3 is out of range
    // for three rows, so selectRow returns false.
    EXPECT_EQ(list.firstSelectedRow(), 1);
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(list.selectRow(3));
    EXPECT_EQ(list.cellText(0, kId), "1");
    EXPECT_EQ(list.cellText(9, kId), "");
    // findName("C") finds the row named "c", so the name search ignores case.
    EXPECT_EQ(list.findName("C"), 2);
    list.deleteRow(0);
    // Deleting row 0 shifts the selections at 1 and 2 down to 0 and 1.
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{0, 1}));
    list.clearList();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.shownCount(), 0);
}

// The IDs are 1, 2, 1, "", "", 2, 3, 1. The first row of each non-empty ID stays and a2, b2 and a3
// go, which makes 3. The two rows with an empty ID do not count as duplicates of each other.
TEST(ItemList, DeleteDuplicateIdsKeepsTheFirstOfEachId) {
    ItemList list;
    for (auto [name, id] : {std::pair{"a", "1"},
                            {"b", "2"},
                            {"a2", "1"},
                            {"x", ""},
                            {"y", ""},
                            {"b2", "2"},
                            {"c", "3"},
                            {"a3", "1"}})
        list.append({name, "", "", id});
    list.selectRow(1);  // "b" stays, and stays selected
    list.selectRow(2);  // "a2" goes with its selection
    int counted = -1;
    list.setCountObserver([&](int n) { counted = n; });
    EXPECT_EQ(list.findId("2"), 1);
    // An empty ID is never found, even though two rows have one.
    EXPECT_EQ(list.findId(""), -1);
    EXPECT_EQ(list.deleteDuplicateIds(), 3);
    std::vector<std::string> names;
    for (const auto& r : list.rows()) names.push_back(r.itemName);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "x", "y", "c"}));  // rows without ID stay
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{1}));
    // The count observer hears the 5 rows that are left. A second pass finds nothing more to
    // remove.
    EXPECT_EQ(counted, 5);
    EXPECT_EQ(list.deleteDuplicateIds(), 0);
}

}  // namespace
}  // namespace caixing::itemlist
