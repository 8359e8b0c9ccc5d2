/*
 * Builds the tray icon with an exit menu and restore-on-click, and gives the window a callback
 * that tells whether a tray host exists.
 */
#include "app/tray.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "app/main_window.h"

namespace caixing::app {

void restoreWindow(MainWindow* window) {
    window->setWindowState(window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    window->showNormal();
    window->raise();
    window->activateWindow();
}

bool Tray::restores(int reason) {
    return reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick;
}

Tray::Tray(MainWindow* window) : QObject(window), window_(window) {
    // The menu has no parent, so ~Tray deletes it.
    menu_ = new QMenu(QStringLiteral("系统菜单"));
    menu_->addAction(QStringLiteral("退出程序"), window_, &MainWindow::requestExit);
    icon_ = new QSystemTrayIcon(window_->windowIcon(), this);
    icon_->setToolTip(window_->windowTitle());
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (restores(reason)) restoreWindow(window_);
    });
    icon_->show();
    // A function rather than a stored value, so each query sees the tray as it is at that moment,
    // including a host started later; ~Tray resets it to null.
    window_->setTrayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
}

Tray::~Tray() {
    window_->setTrayAvailable(nullptr);
    delete menu_;
}

}  // namespace caixing::app
