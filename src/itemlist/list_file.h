// List files: the item list kept as text, one row per line, GBK, lines separated
// by CR LF and no line break after the last one. A line is
//   itemName || itemId || itemPrice || itemAddress
// (note: not the column order of the list). Fields are not escaped, so a field
// holding "||" or a line break makes its line unreadable on import.
#pragma once

#include <filesystem>
#include <string>

#include "itemlist/item_list.h"

namespace caixing::itemlist {

enum class ListFileStatus {
    Done,          // written / read
    NothingToDo,   // export of an empty list: no file is touched
    CannotRead,    // import: missing, not a regular file, or unreadable; the list is unchanged
    CannotWrite,   // export: the file was not written (any earlier content is kept)
};

struct ListFileOutcome {
    ListFileStatus status = ListFileStatus::Done;
    int rows = 0;          // rows written or imported
    int skippedLines = 0;  // import: lines that did not split into exactly four fields
};

// The text of a list file for these rows: every row's line followed by CR LF,
// then spaces and line breaks removed from both ends of the whole text (which
// also drops leading spaces of the first name and trailing spaces of the last
// address).
std::string listFileText(const ItemList& list);

// Writes the list to gbkPath (a GBK path), replacing the file as a whole: the
// new content is written to a temporary file first and then renamed over it.
// An empty list writes nothing and reports NothingToDo.
ListFileOutcome exportList(const ItemList& list, const std::string& gbkPath);

// Reads the whole file first; only when that succeeded are all rows of the list
// replaced by the rows of the file (then updateItemCount). Lines end at LF (a CR
// before it is dropped); each line is split at every "||" and becomes a row
// only when it gives exactly four parts. The bytes are taken as they are (GBK).
ListFileOutcome importList(ItemList& list, const std::string& gbkPath);
// The same for a native path (a file of the program's own, list_autosave.h).
ListFileOutcome importList(ItemList& list, const std::filesystem::path& path);

// The rows a list file's text holds; skipped counts the lines that were left out.
std::vector<ItemRow> parseListFile(std::string_view text, int* skipped = nullptr);

}  // namespace caixing::itemlist
