/*
 * Converts between an ItemList and list file text. listFileText joins each row's fields in file
 * order with "||" and CR LF and trims the whole text, and parseListFile splits lines back into
 * rows in ItemRow's field order. exportList and importList wrap these with the platform's atomic
 * write and whole-file read.
 */
#include "itemlist/list_file.h"

#include "platform/paths.h"

namespace caixing::itemlist {
namespace {

// Only space, CR and LF count, so tabs survive the trim.
bool isSpaceOrBreak(char c) { return c == ' ' || c == '\r' || c == '\n'; }

}  // namespace

std::string listFileText(const ItemList& list) {
    std::string all;
    for (const ItemRow& r : list.rows()) {
        all += r.itemName;
        all += "||";
        all += r.itemId;
        all += "||";
        all += r.itemPrice;
        all += "||";
        all += r.itemAddress;
        all += "\r\n";
    }
    // Trimming the whole text drops the final CR LF, which leaves no line break after the last
    // line.
    std::size_t begin = 0, end = all.size();
    while (begin < end && isSpaceOrBreak(all[begin])) ++begin;
    while (end > begin && isSpaceOrBreak(all[end - 1])) --end;
    return all.substr(begin, end - begin);
}

ListFileOutcome exportList(const ItemList& list, const std::string& gbkPath) {
    ListFileOutcome outcome;
    // Checked before writing, so an empty list leaves any existing file in place.
    if (list.rowCount() == 0) {
        outcome.status = ListFileStatus::NothingToDo;
        return outcome;
    }
    if (!platform::writeFileAtomically(gbkPath, listFileText(list)).ok()) {
        outcome.status = ListFileStatus::CannotWrite;
        return outcome;
    }
    outcome.rows = list.rowCount();
    return outcome;
}

std::vector<ItemRow> parseListFile(std::string_view text, int* skipped) {
    std::vector<ItemRow> rows;
    // Counts lines without exactly four parts; an empty line gives one part and is counted too.
    int left = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t eol = text.find('\n', start);
        std::string_view line = text.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
        start = eol == std::string_view::npos ? text.size() : eol + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::string parts[4];
        int count = 0;
        std::size_t from = 0;
        for (;;) {
            // Every "||" splits, so "a|||b" gives the parts "a" and "|b".
            std::size_t bar = line.find("||", from);
            std::string_view part = line.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from);
            // Parts past four are still counted, so such a line is rejected rather than cut short.
            if (count < 4) parts[count] = std::string(part);
            ++count;
            if (bar == std::string_view::npos) break;
            from = bar + 2;
        }
        if (count != 4) {
            ++left;
            continue;
        }
        // File order is name, ID, price, address; ItemRow's is name, price, address, ID, hence the
        // shuffled indexes.
        rows.push_back(ItemRow{std::move(parts[0]), std::move(parts[2]), std::move(parts[3]), std::move(parts[1])});
    }
    if (skipped) *skipped = left;
    return rows;
}

ListFileOutcome importList(ItemList& list, const std::string& gbkPath) {
    return importList(list, platform::fsPath(gbkPath));
}

ListFileOutcome importList(ItemList& list, const std::filesystem::path& path) {
    ListFileOutcome outcome;
    std::string bytes;
    // Fails before the list is touched, so a missing file leaves the rows as they were.
    if (!platform::readFile(path, bytes)) {
        outcome.status = ListFileStatus::CannotRead;
        return outcome;
    }
    std::vector<ItemRow> rows = parseListFile(bytes, &outcome.skippedLines);
    outcome.rows = static_cast<int>(rows.size());
    // replaceAll also clears every selection and reports the new count.
    list.replaceAll(std::move(rows));
    return outcome;
}

}  // namespace caixing::itemlist
