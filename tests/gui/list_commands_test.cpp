// The list commands of the collection page: delete, clear, the popup menu,
// clipboard, opening an address and the spreadsheet; and the view's selection
// kept in step with the list.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

#include "app/collection_page.h"
#include "app/history_window.h"
#include "app/item_list_model.h"
#include "app/list_commands.h"
#include "copyrun/copy_settings.h"
#include "copyrun/package.h"
#include "support/files.h"
#include "text/bytes.h"
#include "itemlist/item_list.h"
#include "gui_support.h"
#include "platform/run_log.h"
#include "text/codepage.h"

namespace caixing::app {
namespace {

// Each test gets a fresh page over four rows with IDs 100 to 103 and addresses ending in 0.html to
// 3.html. Rows 0 and 2 share the same name, which the delete test relies on.
class ListCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::ensureApplication();
        page = std::make_unique<CollectionPage>(items, log);
        // The folder passed here is where the spreadsheet command writes temp.xlsx.
        commands = new ListCommands(page.get(), items, dir.path().toStdString());
        // rowCount() is read before each append, so row N gets offer/N.html and ID 100+N.
        for (const char* name : {"甲", "乙", "甲", "丁"})
            items.append({text::gbk(name), "9.5", "http://detail.localhost/offer/" + std::to_string(items.rowCount()) + ".html",
                          std::to_string(100 + items.rowCount())});
        items.updateItemCount();
    }
    QTableView* view() { return page->listView(); }

    itemlist::ItemList items;
    platform::RunLog log;
    // Declared before page, so the fake is installed when the page is built and is destroyed only
    // after the page.
    gui_test::FakeDialogs dialogs;
    // Also declared before page, so the page is destroyed before the folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<CollectionPage> page;
    ListCommands* commands;
};

TEST_F(ListCommandsTest, ViewShowsColumnsWidthsAndCount) {
    auto* model = page->model();
    ASSERT_EQ(model->rowCount(), 4);
    const char* titles[] = {"名称", "价格", "宝贝地址", "ID"};
    // The address column starts narrow, at 50.
    const int widths[] = {500, 100, 50, 100};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8(titles[c]));
        EXPECT_EQ(view()->columnWidth(c), widths[c]);
    }
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("乙"));
    EXPECT_EQ(model->index(1, 3).data().toString(), QStringLiteral("101"));
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("4"));

    // The seller widens the narrow address column; its cells carry the whole
    // address (and ID) as their tooltip.
    QHeaderView* header = view()->horizontalHeader();
    for (int c = 0; c < 4; ++c) EXPECT_EQ(header->sectionResizeMode(c), QHeaderView::Interactive);
    // Because every section is Interactive, a width set from code sticks just as a user's drag
    // would.
    header->resizeSection(2, 320);
    EXPECT_EQ(view()->columnWidth(2), 320);
    EXPECT_EQ(model->index(1, 2).data(Qt::ToolTipRole).toString(),
              QStringLiteral("http://detail.localhost/offer/1.html"));
    EXPECT_EQ(model->index(1, 3).data(Qt::ToolTipRole).toString(), QStringLiteral("101"));
}

TEST_F(ListCommandsTest, SelectionStaysInStepBothWays) {
    // View -> list.
    view()->selectionModel()->select(page->model()->index(2, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(items.selectedRows(), std::vector<int>{2});
    // List -> view (what a worker does through the window port).
    items.selectRow(0);
    // Selecting row 0 from the list adds to the selection instead of replacing it, so row 2 is
    // still selected.
    EXPECT_TRUE(view()->selectionModel()->isRowSelected(0, {}));
    EXPECT_TRUE(view()->selectionModel()->isRowSelected(2, {}));
    items.setSelected(2, false);
    EXPECT_FALSE(view()->selectionModel()->isRowSelected(2, {}));
    // Rows a run selects one by one make one range per block of adjacent rows,
    // and the block goes from the view at once.
    items.selectRow(2);
    items.selectRow(1);
    // Rows 0, 1 and 2 are now selected and adjacent, so the view holds them as a single range.
    EXPECT_EQ(view()->selectionModel()->selection().size(), 1);
    EXPECT_EQ(view()->selectionModel()->selectedRows().size(), 3);
    // Deleting rows 0 to 2 leaves only the row with ID 103, and the model follows with no
    // selection left.
    items.deleteSelectedRows();
    EXPECT_EQ(page->model()->rowCount(), items.rowCount());
    EXPECT_EQ(items.rowCount(), 1);
    EXPECT_FALSE(view()->selectionModel()->hasSelection());
}

TEST_F(ListCommandsTest, DeleteRemovesExactlyTheSelectedLowerTwin) {
    // Two rows named "甲": the lower one selected is the one that goes.
    view()->selectionModel()->select(page->model()->index(2, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Only row 2 (ID 102) goes, so IDs 100, 101 and 103 remain.
    page->deleteButton()->click();
    ASSERT_EQ(items.rowCount(), 3);
    EXPECT_EQ(items.cellText(0, itemlist::kId), "100");
    EXPECT_EQ(items.cellText(2, itemlist::kId), "103");
    EXPECT_EQ(page->model()->rowCount(), 3);
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("3"));
    EXPECT_FALSE(view()->selectionModel()->hasSelection());

    page->clearButton()->click();
    EXPECT_EQ(page->model()->rowCount(), 0);
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("0"));
}

TEST_F(ListCommandsTest, PopupMenuEntriesInOrder) {
    std::unique_ptr<QMenu> menu(commands->buildMenu(nullptr));
    EXPECT_EQ(menu->title(), QStringLiteral("列表菜单"));
    QStringList texts;
    // Separators are written as "-", so the expected list shows where the menu is divided.
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"导出宝贝列表", "用IE打开宝贝链接", "用EXCEL打开宝贝列表", "-", "复制宝贝地址",
                                  "复制宝贝名称", "删除选中宝贝", "删除重复", "-", "复制记录", "检查数据包"}));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[9]->isEnabled());  // no history given
}

// "复制记录": the history, the last copied first; the search box filters by ID,
// title or shop; "导出CSV" writes the rows shown.
TEST_F(ListCommandsTest, HistoryWindowListsSearchesAndExports) {
    // The history is an SQLite file in the test's temporary folder.
    history::CopyHistory history(dir.filePath("history.sqlite").toStdString());
    std::string why;
    // Prices are in hundredths: 1990 and 2500 show as "19.90-25.00", and equal low and high (5800)
    // show as one price, "58.00". A value of -1 shows as an empty cell.
    const struct {
        const char *id, *title, *source, *at;
        std::int64_t low, high, stock;
    } rows[] = {
        {"11", "连衣裙,加厚", "http://shop-1.localhost/", "2026-12-01 08:00:00", 5800, 5800, 480},
        {"12", "T恤", "http://shop-2.localhost/", "2026-12-03 08:00:00", 1990, 2500, 0},
        {"13", "围巾", "", "2026-12-02 08:00:00", -1, -1, -1},
    };
    for (const auto& r : rows) {
        history::OfferSnapshot o;
        o.offerId = r.id;
        o.title = text::gbk(r.title);
        o.source = r.source;
        o.copiedAt = r.at;
        o.priceLow = r.low;
        o.priceHigh = r.high;
        o.stock = r.stock;
        o.packagePath = "/out/a.csv";
        ASSERT_TRUE(history.recordCopied(o, why)) << why;
    }
    commands->setHistory(&history);
    std::unique_ptr<QMenu> menu(commands->buildMenu(nullptr));
    EXPECT_TRUE(menu->actions()[9]->isEnabled());

    HistoryWindow window(history);
    auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < window.table()->rowCount(); ++r) out << window.table()->item(r, c)->text();
        return out;
    };
    // Rows are listed newest copy first: 12, then 13, then 11.
    EXPECT_EQ(column(0), (QStringList{"12", "13", "11"}));
    EXPECT_EQ(column(3), (QStringList{"19.90-25.00", "", "58.00"}));
    EXPECT_EQ(column(4), (QStringList{"0", "", "480"}));
    EXPECT_EQ(window.status()->text(), QStringLiteral("共 3 条记录"));
    // Only row 11's shop contains "shop-1"; the search matches on ID, title or shop.
    window.searchBox()->setText(QStringLiteral("shop-1"));
    EXPECT_EQ(column(0), (QStringList{"11"}));
    window.searchBox()->setText(QStringLiteral("围巾"));
    EXPECT_EQ(column(1), (QStringList{"围巾"}));

    // Matches rows 12 and 11 but not 13, whose shop is empty. The export then writes only these
    // rows, in the order shown, in GBK with CRLF line ends, and quotes the title that contains a
    // comma.
    window.searchBox()->setText(QStringLiteral("localhost"));
    const QString csv = dir.filePath("export.csv");
    // The answer is queued before the click because the save dialog takes its path from
    // fileAnswers.
    dialogs.fileAnswers.push_back(csv);
    window.exportButton()->click();
    EXPECT_EQ(caixing::testing::readFile(csv.toStdString()),
              text::gbk("宝贝ID,宝贝名称,店铺,价格,库存,最后复制时间,数据包\r\n"
                        "12,T恤,http://shop-2.localhost/,19.90-25.00,0,2026-12-03 08:00:00,/out/a.csv\r\n"
                        "11,\"连衣裙,加厚\",http://shop-1.localhost/,58.00,480,2026-12-01 08:00:00,/out/a.csv\r\n"));
}

TEST_F(ListCommandsTest, CopyAndOpenUseTheFirstSelectedRow) {
    // Rows 3 and 1 are selected in that order. "First selected" means the lowest row, so row 1 (乙)
    // is used.
    items.selectRow(3);
    items.selectRow(1);
    commands->copyItemName();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("乙"));
    commands->copyItemAddress();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("http://detail.localhost/offer/1.html"));
    // Opening goes through Dialogs::openExternal, so the fake records the URL and nothing is
    // launched.
    commands->openItemAddress();
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(dialogs.opened[0].toString(), QStringLiteral("http://detail.localhost/offer/1.html"));
    // Nothing selected: empty text, as the list has no first selected row.
    items.clearSelection();
    commands->copyItemName();
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
}

TEST_F(ListCommandsTest, SpreadsheetIsWrittenAndOpened) {
    commands->openListInSpreadsheet();
    QString path = dir.filePath("temp.xlsx");
    ASSERT_TRUE(QFile::exists(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(2) == "PK");  // an Office Open XML package
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(dialogs.opened[0], QUrl::fromLocalFile(path));

    // An unwritable place is reported, nothing is opened (a missing cache folder
    // is made; one under a file cannot be).
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // blocker is a file, so no folder can be made under it. The command shows one message, and
    // opened stays at one entry.
    ListCommands broken(page.get(), items, dir.filePath("blocker/sub").toStdString());
    broken.openListInSpreadsheet();
    EXPECT_EQ(dialogs.opened.size(), 1u);
    ASSERT_EQ(dialogs.messages.size(), 1u);

    // A missing cache folder is created before temp.xlsx is written into it.
    ListCommands fresh(page.get(), items, dir.filePath("cache/caixing").toStdString());
    fresh.openListInSpreadsheet();
    EXPECT_TRUE(QFile::exists(dir.filePath("cache/caixing/temp.xlsx")));
}

TEST_F(ListCommandsTest, DeleteDuplicatesFromTheMenuKeepsTheFirstRowOfEachId) {
    // These repeat IDs 100 and 101, giving six rows. Keeping the first row of each ID leaves four,
    // and the message reports 2 removed.
    items.append({text::gbk("甲"), "9.5", "http://detail.localhost/offer/0.html", "100"});
    items.append({text::gbk("乙"), "9.5", "http://detail.localhost/offer/1.html", "101"});
    std::unique_ptr<QMenu> menu(commands->buildMenu(nullptr));
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("删除重复")) a->trigger();
    EXPECT_EQ(items.rowCount(), 4);
    EXPECT_EQ(page->model()->rowCount(), 4);
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("4"));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("已删除 2 个重复宝贝"))) << dialogs.messages[0].text.toStdString();
    // A second run finds no duplicates and says so.
    commands->deleteDuplicates();
    EXPECT_EQ(dialogs.messages.back().text, QStringLiteral("列表中没有重复的宝贝。"));
}

TEST_F(ListCommandsTest, CheckPackageShowsTheProblemsOfThePackageAtTheSavePath) {
    copyrun::CopySettings settings;
    // Given settings, the command checks the package at the save path; with no save path set, it
    // asks for one first.
    ListCommands withSettings(page.get(), items, dir.path().toStdString(), &settings);
    withSettings.checkPackage();
    EXPECT_EQ(dialogs.messages.back().text, QStringLiteral("请先在“保存路径”中填写数据包文件。"));

    // A header alone and one record that lost a column.
    const std::string path = dir.filePath("pkg.csv").toStdString();
    // A complete record for one ID. Its "|*|" markers are turned into quotes, then its first comma
    // is removed, which merges two columns and leaves 47 of the 48.
    std::string record = copyrun::buildRecord(copyrun::OfferFields{}, "600000000001", "", "", copyrun::OutputKind::TaobaoAssistant);
    record = text::replaceAll(record, "|*|", "\"");
    record.erase(record.find(','), 1);
    caixing::testing::writeFile(path, copyrun::taobaoHeader() + record);
    settings.setSavePathAndDerive(path);
    // As the user reaches it: through the list menu.
    std::unique_ptr<QMenu> menu(withSettings.buildMenu(nullptr));
    // The check entry is the last one in the menu, as the order test shows.
    QAction* check = menu->actions().back();
    ASSERT_EQ(check->text(), QStringLiteral("检查数据包"));
    check->trigger();
    EXPECT_EQ(dialogs.messages.back().title, QStringLiteral("检查数据包"));
    EXPECT_EQ(dialogs.messages.back().text,
              QStringLiteral("第 1 条记录（ID 600000000001）：有 47 列，应为 48 列\n\n"
                             "检查完毕：淘宝助理数据包，1 条记录，0 张图片，0 个本地链接，发现 1 个问题"));
}

}  // namespace
}  // namespace caixing::app
