// Page "采集": the address row (label, input box, "添加到列表", login button "3"),
// the save row ("保存路径：", box, "更改"), the item list with its buttons and
// count, and the log box under the tab "操作记录". The page only lays out and
// exposes its controls; the main window wires them to their commands.
#pragma once

#include <QWidget>

namespace caixing::itemlist {
class ItemList;
}
namespace caixing::platform {
class RunLog;
}

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace caixing::app {

class ItemListModel;
class LogView;

class CollectionPage : public QWidget {
    Q_OBJECT
public:
    CollectionPage(itemlist::ItemList& items, platform::RunLog& log, QWidget* parent = nullptr);

    QLabel* addressLabel() const { return addressLabel_; }
    QLineEdit* input() const { return input_; }
    QLineEdit* savePathBox() const { return savePath_; }
    QTableView* listView() const { return listView_; }
    ItemListModel* model() const { return model_; }
    LogView* logView() const { return logView_; }
    QLabel* countLabel() const { return count_; }

    QPushButton* addButton() const { return add_; }
    QPushButton* loginButton() const { return login_; }
    // "同步店铺": shown in shop mode only (setShopMode).
    QPushButton* syncButton() const { return sync_; }
    void setShopMode(bool shop);
    QPushButton* changeButton() const { return change_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* pauseButton() const { return pause_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* summaryButton() const { return summary_; }

    // The control states of a copy run: during a run (true) or after it (false).
    // "导出列表" keeps its state either way.
    void setRunning(bool running);
    // While "添加到列表" is filling the list (a listing walk or a single item),
    // the button is disabled; it is enabled again when neither that nor a copy
    // run holds it.
    void setCollecting(bool collecting);
    bool collecting() const { return collecting_; }

signals:
    // Left button pressed in the input box / the input box lost the focus.
    void inputPressed();
    void inputLeft();
    // Right click in the list at a global position.
    void listMenuRequested(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* addressLabel_;
    QLineEdit* input_;
    QPushButton* add_;
    QPushButton* login_;
    QPushButton* sync_;
    QLineEdit* savePath_;
    QPushButton* change_;
    QTableView* listView_;
    ItemListModel* model_;
    QPushButton* delete_;
    QPushButton* clear_;
    QPushButton* import_;
    QPushButton* export_;
    QPushButton* start_;
    QPushButton* pause_;
    QPushButton* stop_;
    QPushButton* summary_;
    QLabel* count_;
    LogView* logView_;
    bool running_ = false;
    bool collecting_ = false;
};

}  // namespace caixing::app
