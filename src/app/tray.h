// The tray icon: tip = the window's caption; a click or a double-click shows the
// window in its normal state (StatusNotifier trays report a click as Trigger
// and never as DoubleClick); the menu "系统菜单" holds "退出程序" (the exit
// confirmation). The icon is made even when no tray is there yet: Qt shows it
// once a tray host appears (a panel started after the program). Whether a
// close request hides the window is asked at that moment (MainWindow::closeHides).
#pragma once

#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace caixing::app {

class MainWindow;

class Tray : public QObject {
    Q_OBJECT
public:
    explicit Tray(MainWindow* window);
    ~Tray() override;
    bool installed() const { return icon_ != nullptr; }
    // What the icon does for an activation: restore the window, or nothing.
    static bool restores(int activationReason);
    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_; }

private:
    MainWindow* window_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
};

// Shows the window in its normal state (neither minimised nor maximised).
void restoreWindow(MainWindow* window);

}  // namespace caixing::app
