/*
 * Shows the copy history in a read-only seven-column table and writes the rows shown as a CSV
 * file. Each refresh reopens the history, queries it with the search text converted to GBK, keeps
 * the result in shown_ and rebuilds every table row from it. Export writes shown_, so the file
 * matches the table as last refreshed rather than a new read. The table cells and the CSV fields
 * both use priceRangeText and stockText, so both show the same text.
 */
#include "app/history_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "app/dialogs.h"
#include "app/gbk_qt.h"
#include "platform/paths.h"
#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::app {
namespace {

// Splits hundredths into whole units and two digits, e.g. 5250 gives "52.50"; 48 bytes hold any
// pair of long long values.
std::string money(std::int64_t cents) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return buf;
}

// A negative stock stands for no stock figure and shows as an empty cell.
std::string stockText(std::int64_t stock) { return stock < 0 ? std::string() : std::to_string(stock); }

}  // namespace

std::string priceRangeText(std::int64_t low, std::int64_t high) {
    // A negative low end means no price, and then the high end is not looked at.
    if (low < 0) return {};
    // Equal ends give one price (5800, 5800 gives "58.00"); unequal ends give a range (5250, 5800
    // gives "52.50-58.00").
    return low == high ? money(low) : money(low) + "-" + money(high);
}

std::string historyCsv(const std::vector<history::OfferSnapshot>& rows) {
    // The header is converted to GBK so the whole file is in one code page with the row fields,
    // which are core GBK texts already; stock is not quoted because it is only digits or empty.
    std::string out = text::gbk("宝贝ID,宝贝名称,店铺,价格,库存,最后复制时间,数据包") + "\r\n";
    for (const history::OfferSnapshot& r : rows)
        out += text::csvField(r.offerId) + "," + text::csvField(r.title) + "," +
               text::csvField(r.source) + "," +
               text::csvField(priceRangeText(r.priceLow, r.priceHigh)) + "," + stockText(r.stock) +
               "," + text::csvField(r.copiedAt) + "," + text::csvField(r.packagePath) + "\r\n";
    return out;
}

HistoryWindow::HistoryWindow(history::CopyHistory& history, QWidget* parent) : QDialog(parent), history_(history) {
    setWindowTitle(QStringLiteral("复制记录"));
    setObjectName(QStringLiteral("historyWindow"));
    resize(900, 480);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("搜索宝贝ID、名称或店铺"));
    search_->setClearButtonEnabled(true);
    export_ = new QPushButton(QStringLiteral("导出CSV"), this);
    status_ = new QLabel(this);
    table_ = new QTableWidget(0, 7, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("宝贝ID"), QStringLiteral("宝贝名称"), QStringLiteral("店铺"),
                                       QStringLiteral("价格"), QStringLiteral("库存"), QStringLiteral("最后复制"),
                                       QStringLiteral("数据包")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* top = new QHBoxLayout;
    top->addWidget(search_, 1);
    top->addWidget(export_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(table_, 1);
    layout->addWidget(status_);

    // Every edit of the search text reruns refresh, so each keystroke reopens and queries the
    // history.
    connect(search_, &QLineEdit::textChanged, this, &HistoryWindow::refresh);
    connect(export_, &QPushButton::clicked, this, &HistoryWindow::exportShown);
    // Fills the table once before the window is first shown.
    refresh();
}

void HistoryWindow::refresh() {
    std::string why;
    // When open fails, no query is made; rows is then empty and why holds the reason shown in the
    // status line.
    const std::optional<std::vector<history::OfferSnapshot>> rows =
        history_.open(why) ? history_.all(toGbk(search_->text())) : std::nullopt;
    // On failure the table is emptied rather than left with the previous rows, so an export after
    // a failed read writes only the header.
    shown_ = rows ? *rows : std::vector<history::OfferSnapshot>{};
    table_->setRowCount(static_cast<int>(shown_.size()));
    for (int i = 0; i < static_cast<int>(shown_.size()); ++i) {
        const history::OfferSnapshot& r = shown_[static_cast<std::size_t>(i)];
        const std::string cells[] = {r.offerId,
                                     r.title,
                                     r.source,
                                     priceRangeText(r.priceLow, r.priceHigh),
                                     stockText(r.stock),
                                     r.copiedAt,
                                     r.packagePath};
        // Seven cells are set in the same order as the header labels; the table takes ownership of
        // each new item.
        for (int c = 0; c < 7; ++c) table_->setItem(i, c, new QTableWidgetItem(fromGbk(cells[c])));
    }
    // The status shows either the row count or the reason the history could not be read.
    status_->setText(rows ? QStringLiteral("共 %1 条记录").arg(shown_.size())
                          : QStringLiteral("复制记录无法读取：") + fromGbk(why));
}

void HistoryWindow::exportShown() {
    const QString path = dialogs().saveFileName(this, QStringLiteral("CSV 文件 (*.csv)"), QStringLiteral("csv"),
                                                QStringLiteral("复制记录.csv"));
    // An empty path means the save dialog was cancelled.
    if (path.isEmpty()) return;
    // The Qt path is converted to GBK for the platform writer; any failure is reported together
    // with the chosen path.
    if (!platform::writeFileAtomically(toGbk(path), historyCsv(shown_)).ok())
        dialogs().message(this, QStringLiteral("提示"), QStringLiteral("文件无法写入：") + path);
}

}  // namespace caixing::app
