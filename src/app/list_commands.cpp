/*
 * Connects the collection page's list buttons and right-click menu to ItemList operations, file
 * dialogs, the clipboard and external programs. The object is a child of the page, and every
 * button is connected once in the constructor. The menu is built again for each request and
 * deleted when it closes. Paths from dialogs are converted to GBK before they reach the core, and
 * core texts are converted back for display. settings_ and history_ may be null, and the commands
 * that need them check for that first.
 */
#include "app/list_commands.h"

#include "app/history_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

#include "app/collection_page.h"
#include "app/dialogs.h"
#include "app/gbk_qt.h"
#include "app/spreadsheet.h"
#include "itemlist/item_list.h"
#include "itemlist/list_file.h"
#include "collect/save_path.h"
#include "copyrun/copy_settings.h"
#include "copyrun/package_check.h"

namespace caixing::app {

namespace {
const QString kListFilter = QStringLiteral("宝贝列表文件(*.txt)");
const QString kPackageFilter = QStringLiteral("逗号分隔符文件(*.csv)");
}  // namespace

ListCommands::ListCommands(CollectionPage* page, itemlist::ItemList& items, std::string cacheFolder,
                           copyrun::CopySettings* settings)
    : QObject(page), page_(page), items_(items), cacheFolder_(std::move(cacheFolder)), settings_(settings) {
    connect(page_->deleteButton(), &QPushButton::clicked, this, &ListCommands::deleteSelectedRows);
    connect(page_->clearButton(), &QPushButton::clicked, this, &ListCommands::clearList);
    connect(page_->importButton(), &QPushButton::clicked, this, &ListCommands::importList);
    connect(page_->exportButton(), &QPushButton::clicked, this, &ListCommands::exportList);
    connect(page_->changeButton(), &QPushButton::clicked, this, &ListCommands::chooseSavePath);
    connect(page_, &CollectionPage::listMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = buildMenu(page_);
        // A new menu per request, deleted on close, so each popup reflects the current state, such
        // as whether a history exists.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
}

void ListCommands::deleteSelectedRows() { items_.deleteSelectedRows(); }
void ListCommands::clearList() { items_.clearList(); }

void ListCommands::exportList() {
    // An empty list gives nothing to export, so no dialog is shown.
    if (items_.rowCount() == 0) return;
    QString path = dialogs().saveFileName(page_, kListFilter, QStringLiteral("txt"), QString());
    if (path.isEmpty()) return;
    // Only the Done status counts as success; any other status gets the failure message with the
    // path.
    itemlist::ListFileOutcome outcome = itemlist::exportList(items_, toGbk(path));
    if (outcome.status == itemlist::ListFileStatus::Done)
        dialogs().message(page_, QString(), QStringLiteral("宝贝列表已经成功导出！"));
    else
        dialogs().message(page_, QStringLiteral("提示"), QStringLiteral("宝贝列表没有导出：无法写入文件 %1").arg(path));
}

void ListCommands::importList() {
    QString path = dialogs().openFileName(page_, kListFilter);
    if (path.isEmpty()) return;
    // Any status other than Done is reported together with the path that could not be read.
    itemlist::ListFileOutcome outcome = itemlist::importList(items_, toGbk(path));
    if (outcome.status == itemlist::ListFileStatus::Done)
        dialogs().message(page_, QStringLiteral("温馨提示："), QStringLiteral("已经成功导入宝贝列表！"));
    else
        dialogs().message(page_, QStringLiteral("提示"),
                          QStringLiteral("宝贝列表没有导入：无法读取文件 %1，列表保持不变。").arg(path));
}

void ListCommands::chooseSavePath() {
    // The dialog starts from the path currently in the save-path box.
    QString picked = dialogs().saveFileName(page_, kPackageFilter, QStringLiteral("csv"), page_->savePathBox()->text());
    if (picked.isEmpty()) return;
    // The box and the settings both take the path as chooseSavePath returns it, not the raw path
    // that was picked.
    collect::SavePathChoice choice = collect::chooseSavePath(toGbk(picked));
    page_->savePathBox()->setText(fromGbk(choice.location.savePath));
    if (settings_) settings_->setSavePathAndDerive(choice.location.savePath);
    // When the choice asks for the file-name message, the box and the saved path are both cleared
    // after the message is shown, so the rejected name is not kept.
    if (choice.showFileNameMessage) {
        dialogs().message(page_, QStringLiteral("提示"), fromGbk(collect::checkFileNameMessage()));
        page_->savePathBox()->clear();
        if (settings_) settings_->setSavePath("");
    }
}

std::string ListCommands::firstSelectedCell(int column) const {
    // Reads the given column of the first selected row.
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

void ListCommands::deleteDuplicates() {
    // The removed count chooses the message: zero says there were no duplicates, any other number
    // is shown in the text.
    const int removed = items_.deleteDuplicateIds();
    dialogs().message(page_, QStringLiteral("提示"),
                      removed == 0 ? QStringLiteral("列表中没有重复的宝贝。")
                                   : QStringLiteral("已删除 %1 个重复宝贝（保留每个宝贝 ID 的第一行）。").arg(removed));
}

void ListCommands::checkPackage() {
    // Without settings, the path is empty and the user is asked to fill in the save path.
    const std::string path = settings_ ? settings_->savePath() : std::string();
    if (path.empty()) {
        dialogs().message(page_, QStringLiteral("提示"), QStringLiteral("请先在“保存路径”中填写数据包文件。"));
        return;
    }
    // The check runs on the window thread, so a wait cursor is shown until it returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const copyrun::PackageReport report = copyrun::checkPackage(path);
    QApplication::restoreOverrideCursor();
    // The first problems and the summary; a long list is cut.
    constexpr std::size_t kShown = 20;
    QStringList lines;
    for (std::size_t i = 0; i < report.problems.size() && i < kShown; ++i)
        lines << fromGbk(copyrun::problemLine(report.problems[i]));
    if (report.problems.size() > kShown)
        lines << QStringLiteral("……另有 %1 个问题（caixing-cli check 可列出全部）").arg(report.problems.size() - kShown);
    // The blank separator is added only when there are problem lines above the summary.
    if (!lines.isEmpty()) lines << QString();
    lines << fromGbk(copyrun::summaryLine(report));
    dialogs().message(page_, QStringLiteral("检查数据包"), lines.join(QLatin1Char('\n')));
}

// A fixed file name in the cache folder, written again each time the list is opened.
std::string ListCommands::spreadsheetPath() const { return cacheFolder_ + "/temp.xlsx"; }

void ListCommands::openListInSpreadsheet() {
    const std::string path = spreadsheetPath();
    // Creates the cache folder and any missing parents; a failure here surfaces as the write
    // failure below.
    QDir().mkpath(QString::fromStdString(cacheFolder_));
    // Window messages are processed between rows so a long list keeps the window alive.
    bool written = writeSpreadsheet(items_, path, [] { QCoreApplication::processEvents(); });
    // One more pass handles any events queued after the last row.
    QCoreApplication::processEvents();
    if (!written) {
        dialogs().message(page_, QStringLiteral("提示"),
                          QStringLiteral("无法写入表格文件 %1").arg(QString::fromStdString(path)));
        return;
    }
    // Opens the written file with whatever program the system uses for its type.
    dialogs().openExternal(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void ListCommands::openHistory() {
    // Without a history, nothing opens; the menu entry is disabled in that case as well.
    if (!history_) return;
    // A non-modal window owned by the page and deleted when closed, so several can be open at
    // once.
    auto* window = new HistoryWindow(*history_, page_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

QMenu* ListCommands::buildMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("列表菜单"), parent);
    // The first entry has no slot and is always disabled.
    menu->addAction(QStringLiteral("导出宝贝列表"))->setEnabled(false);
    menu->addAction(QStringLiteral("用IE打开宝贝链接"), this, &ListCommands::openItemAddress);
    menu->addAction(QStringLiteral("用EXCEL打开宝贝列表"), this, &ListCommands::openListInSpreadsheet);
    menu->addSeparator();
    menu->addAction(QStringLiteral("复制宝贝地址"), this, &ListCommands::copyItemAddress);
    menu->addAction(QStringLiteral("复制宝贝名称"), this, &ListCommands::copyItemName);
    menu->addAction(QStringLiteral("删除选中宝贝"), this, &ListCommands::deleteSelectedRows);
    menu->addAction(QStringLiteral("删除重复"), this, &ListCommands::deleteDuplicates);
    menu->addSeparator();
    // The history entry is enabled only when a history is set.
    menu->addAction(QStringLiteral("复制记录"), this, &ListCommands::openHistory)->setEnabled(history_ != nullptr);
    menu->addAction(QStringLiteral("检查数据包"), this, &ListCommands::checkPackage);
    return menu;
}

}  // namespace caixing::app
