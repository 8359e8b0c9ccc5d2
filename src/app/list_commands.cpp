#include "app/list_commands.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUrl>

#include "app/collection_page.h"
#include "app/dialogs.h"
#include "app/gbk_qt.h"
#include "app/spreadsheet.h"
#include "itemlist/item_list.h"
#include "itemlist/list_file.h"
#include "collect/save_path.h"
#include "copyrun/copy_settings.h"

namespace caixing::app {

namespace {
const QString kListFilter = QStringLiteral("宝贝列表文件(*.txt)");
const QString kPackageFilter = QStringLiteral("逗号分隔符文件(*.csv)");
}  // namespace

ListCommands::ListCommands(CollectionPage* page, itemlist::ItemList& items, std::string runDirectory,
                           copyrun::CopySettings* settings)
    : QObject(page), page_(page), items_(items), runDirectory_(std::move(runDirectory)), settings_(settings) {
    connect(page_->deleteButton(), &QPushButton::clicked, this, &ListCommands::deleteSelectedRows);
    connect(page_->clearButton(), &QPushButton::clicked, this, &ListCommands::clearList);
    connect(page_->importButton(), &QPushButton::clicked, this, &ListCommands::importList);
    connect(page_->exportButton(), &QPushButton::clicked, this, &ListCommands::exportList);
    connect(page_->changeButton(), &QPushButton::clicked, this, &ListCommands::chooseSavePath);
    connect(page_, &CollectionPage::listMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = buildMenu(page_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
}

void ListCommands::deleteSelectedRows() { items_.deleteSelectedRows(); }
void ListCommands::clearList() { items_.clearList(); }

void ListCommands::exportList() {
    if (items_.rowCount() == 0) return;
    QString path = dialogs().saveFileName(page_, kListFilter, QStringLiteral("txt"), QString());
    if (path.isEmpty()) return;
    itemlist::ListFileOutcome outcome = itemlist::exportList(items_, toGbk(path));
    if (outcome.status == itemlist::ListFileStatus::Done)
        dialogs().message(page_, QString(), QStringLiteral("宝贝列表已经成功导出！"));
    else
        dialogs().message(page_, QStringLiteral("提示"), QStringLiteral("宝贝列表没有导出：无法写入文件 %1").arg(path));
}

void ListCommands::importList() {
    QString path = dialogs().openFileName(page_, kListFilter);
    if (path.isEmpty()) return;
    itemlist::ListFileOutcome outcome = itemlist::importList(items_, toGbk(path));
    if (outcome.status == itemlist::ListFileStatus::Done)
        dialogs().message(page_, QStringLiteral("温馨提示："), QStringLiteral("已经成功导入宝贝列表！"));
    else
        dialogs().message(page_, QStringLiteral("提示"),
                          QStringLiteral("宝贝列表没有导入：无法读取文件 %1，列表保持不变。").arg(path));
}

void ListCommands::chooseSavePath() {
    QString picked = dialogs().saveFileName(page_, kPackageFilter, QStringLiteral("csv"), page_->savePathBox()->text());
    if (picked.isEmpty()) return;
    collect::SavePathChoice choice = collect::chooseSavePath(toGbk(picked));
    page_->savePathBox()->setText(fromGbk(choice.location.savePath));
    if (settings_) settings_->setSavePathAndDerive(choice.location.savePath);
    if (choice.showFileNameMessage) {
        dialogs().message(page_, QStringLiteral("提示"), fromGbk(collect::checkFileNameMessage()));
        page_->savePathBox()->clear();
        if (settings_) settings_->setSavePath("");
    }
}

std::string ListCommands::firstSelectedCell(int column) const {
    return items_.cellText(items_.firstSelectedRow(), column);
}

void ListCommands::openItemAddress() {
    dialogs().openExternal(QUrl(fromGbk(firstSelectedCell(itemlist::kAddress))));
}

void ListCommands::copyItemAddress() {
    QApplication::clipboard()->setText(fromGbk(firstSelectedCell(itemlist::kAddress)));
}

void ListCommands::copyItemName() {
    QApplication::clipboard()->setText(fromGbk(firstSelectedCell(itemlist::kName)));
}

std::string ListCommands::spreadsheetPath() const { return runDirectory_ + "/temp.xlsx"; }

void ListCommands::openListInSpreadsheet() {
    const std::string path = spreadsheetPath();
    // Window messages are processed between rows so a long list keeps the window alive.
    bool written = writeSpreadsheet(items_, path, [] { QCoreApplication::processEvents(); });
    QCoreApplication::processEvents();
    if (!written) {
        dialogs().message(page_, QStringLiteral("提示"),
                          QStringLiteral("无法写入表格文件 %1").arg(QString::fromStdString(path)));
        return;
    }
    dialogs().openExternal(QUrl::fromLocalFile(QString::fromStdString(path)));
}

QMenu* ListCommands::buildMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("列表菜单"), parent);
    menu->addAction(QStringLiteral("导出宝贝列表"))->setEnabled(false);
    menu->addAction(QStringLiteral("用IE打开宝贝链接"), this, &ListCommands::openItemAddress);
    menu->addAction(QStringLiteral("用EXCEL打开宝贝列表"), this, &ListCommands::openListInSpreadsheet);
    menu->addSeparator();
    menu->addAction(QStringLiteral("复制宝贝地址"), this, &ListCommands::copyItemAddress);
    menu->addAction(QStringLiteral("复制宝贝名称"), this, &ListCommands::copyItemName);
    menu->addAction(QStringLiteral("删除选中宝贝"), this, &ListCommands::deleteSelectedRows);
    menu->addSeparator();
    return menu;
}

}  // namespace caixing::app
