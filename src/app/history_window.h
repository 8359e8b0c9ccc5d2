// "复制记录": the copy history as a table (offer ID, title, shop, price, stock,
// last copied, package), the last copied first, with a search box that filters
// by ID, title or shop, and "导出CSV" that writes the rows shown as a GBK,
// comma-separated file. Reached from the list menu.
#pragma once

#include <QDialog>

#include "history/copy_history.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace caixing::app {

class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    HistoryWindow(history::CopyHistory& history, QWidget* parent = nullptr);

    // Reads the history again with the search box's text.
    void refresh();
    // "导出CSV": asks for a file and writes the rows shown.
    void exportShown();

    QLineEdit* searchBox() const { return search_; }
    QTableWidget* table() const { return table_; }
    QPushButton* exportButton() const { return export_; }
    QLabel* status() const { return status_; }

private:
    history::CopyHistory& history_;
    std::vector<history::OfferSnapshot> shown_;
    QLineEdit* search_;
    QTableWidget* table_;
    QPushButton* export_;
    QLabel* status_;
};

// The text of the exported file: a header line, then one line per row; fields
// with a comma or a quote are quoted. GBK bytes, CR LF lines.
std::string historyCsv(const std::vector<history::OfferSnapshot>& rows);
// A price range in hundredths as "58.00" or "52.50-58.00"; empty for none.
std::string priceRangeText(std::int64_t low, std::int64_t high);

}  // namespace caixing::app
