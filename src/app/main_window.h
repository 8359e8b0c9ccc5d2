// The main window "翎沐采星 V2.13": toolbar, banner, and the four pages "开始",
// "采集", "配置", "帮助" on a stack without tabs. The toolbar chooses the page,
// the banner and the collection mode; the input box shows the mode's hint.
// Closing the window hides it while a tray icon can bring it back; the program
// ends only through the exit confirmation.
#pragma once

#include <QMainWindow>
#include <functional>

#include "collect/listing_walk.h"

class QLabel;
class QProgressBar;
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

// What a close request (close box, Alt+F4) does: hide the window while a tray
// icon exists and a tray shows it at this moment, else ask whether to quit, so
// the program never runs on with no window and no icon.
enum class CloseAction { Hide, AskToQuit };
CloseAction closeAction(bool trayIconMade, bool trayShownNow);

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
    // The tray icon's question "is a tray shown now?", asked at every close
    // request (a tray host may come or go while the program runs); null while
    // no tray icon exists. See closeAction().
    void setTrayAvailable(std::function<bool()> available) { trayAvailable_ = std::move(available); }
    bool closeHides() const;

    static QString modeHint(collect::CollectionMode mode);

    // The status bar's progress: a bar at done of total and the figures' text
    // beside it, shown while a copy run or a listing walk goes on.
    void showProgress(const QString& text, int done, int total);
    // Hides the bar; the last text stays as the status message.
    void endProgress();
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* progressLabel() const { return progressLabel_; }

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
    std::function<bool()> trayAvailable_;
    QProgressBar* progressBar_;
    QLabel* progressLabel_;
};

}  // namespace caixing::app
