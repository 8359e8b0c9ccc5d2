// The commands that work on the item list from the collection page: the buttons
// "删除", "清空", "导入列表", "导出列表", "更改" and the popup menu "列表菜单"
// (open an address, the list as a spreadsheet, copy an address or a name, delete,
// delete duplicates, check the data package).
#pragma once

#include <QObject>
#include <string>

class QMenu;

namespace caixing::itemlist {
class ItemList;
}
namespace caixing::copyrun {
class CopySettings;
}
namespace caixing::history {
class CopyHistory;
}

namespace caixing::app {

class CollectionPage;

class ListCommands : public QObject {
    Q_OBJECT
public:
    // cacheFolder: where the spreadsheet "temp.xlsx" is written (UTF-8; made when missing).
    // settings: receives the output location that "更改" picks (may be null).
    ListCommands(CollectionPage* page, itemlist::ItemList& items, std::string cacheFolder,
                 copyrun::CopySettings* settings = nullptr);

    void deleteSelectedRows();
    void clearList();
    void importList();
    void exportList();
    void chooseSavePath();
    void openItemAddress();
    void openListInSpreadsheet();
    void copyItemAddress();
    void copyItemName();
    // "删除重复": deletes the rows whose offer ID an earlier row has (the first stays).
    void deleteDuplicates();
    // "检查数据包": checks the package at the save path and shows what it found.
    void checkPackage();
    // "复制记录": the history window (app/history_window.h), when a history is set.
    void setHistory(history::CopyHistory* history) { history_ = history; }
    void openHistory();
    // The popup menu "列表菜单" (built on demand, also for tests).
    QMenu* buildMenu(QWidget* parent);

    std::string spreadsheetPath() const;

private:
    std::string firstSelectedCell(int column) const;
    CollectionPage* page_;
    itemlist::ItemList& items_;
    std::string cacheFolder_;
    copyrun::CopySettings* settings_;
    history::CopyHistory* history_ = nullptr;
};

}  // namespace caixing::app
