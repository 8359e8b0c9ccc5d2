// The tray icon: tip = the window's caption; a double-click shows the window in
// its normal state; the menu "系统菜单" holds "退出程序" (the exit confirmation).
// Where the desktop has no tray, no icon is made and the window is told that a
// close request must not merely hide it.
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
