// The main window "翎沐采星 V2.13": toolbar, banner, and the four pages "开始",
// "采集", "配置", "帮助" on a stack without tabs. The toolbar chooses the page,
// the banner and the collection mode; the input box shows the mode's hint.
// Closing the window hides it while a tray icon can bring it back; the program
// ends only through the exit confirmation.
#pragma once

#include <QMainWindow>
#include <functional>

#include "collect/listing_walk.h"

class QStackedWidget;

namespace caixing::itemlist {
class ItemList;
}
namespace caixing::platform {
class RunLog;
}

namespace caixing::app {

class Banner;
class CollectionPage;
class MainToolbar;
class SettingsPage;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum Page { StartPage = 0, CollectPage = 1, ConfigPage = 2, HelpPage = 3 };

    MainWindow(itemlist::ItemList& items, platform::RunLog& log, QWidget* parent = nullptr);

    MainToolbar* toolbar() const { return toolbar_; }
    Banner* banner() const { return banner_; }
    QStackedWidget* pages() const { return pages_; }
    CollectionPage* collectionPage() const { return collection_; }
    SettingsPage* settingsPage() const { return settings_; }
    collect::CollectionMode mode() const { return mode_; }

    // The toolbar's action for button number 1 to 7.
    void toolbarAction(int number);
    // Asks "退出程序？"; on "确 定" calls the exit handler with 0 and returns
    // true (when the handler returns); false when cancelled.
    bool requestExit();
    // What ends the program (the default quits the application's event loop).
    void setExitHandler(std::function<void(int)> handler) { exitHandler_ = std::move(handler); }
    // Whether a close request only hides the window (true while a tray icon can
    // bring it back); otherwise a close request asks the exit confirmation.
    void setCloseHides(bool hides) { closeHides_ = hides; }
    bool closeHides() const { return closeHides_; }

    static QString modeHint(collect::CollectionMode mode);

signals:
    // The toolbar chose a collection mode.
    void modeChanged(collect::CollectionMode mode);
    // Text typed into the save-path box (GBK).
    void savePathEdited(const std::string& gbkPath);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void inputPressed();
    void inputLeft();

    MainToolbar* toolbar_;
    Banner* banner_;
    QStackedWidget* pages_;
    CollectionPage* collection_;
    SettingsPage* settings_;
    collect::CollectionMode mode_ = collect::CollectionMode::None;
    std::function<void(int)> exitHandler_;
    bool closeHides_ = true;
};

}  // namespace caixing::app
