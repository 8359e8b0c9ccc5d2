// The window's side of a listing walk that meets the marketplace's security
// check, its login page or a throttle that does not give way: the login window
// comes up at the page the walk was sent to, the status bar says what to do, a
// desktop notification goes out when the main window is not the active one,
// and the walk waits, without a time limit, until the browser has left the
// check or the login page (the walk then loads its page again), the login
// window is closed (the walk ends where it is; a throttled walk tries again),
// or "停止" is pressed.
#pragma once

#include <functional>

#include <QString>

#include "collect/collector.h"

class QMainWindow;

namespace caixing::browser {
class LoginBrowserWindow;
}

namespace caixing::app {

// The status bar's text while a walk waits.
QString walkPauseStatusText();

// Sends a freedesktop notification over the session bus (fire and forget);
// without a bus or a notification service nothing happens.
void notifyDesktop(const QString& title, const QString& body);

class WalkPause {
public:
    explicit WalkPause(QMainWindow* window) : window_(window) {}

    // The pause handler of the collector; runs the event loop until it answers.
    collect::PauseAnswer pause(const collect::PauseRequest& request);
    // "停止": a pause going on ends with Abandon.
    void stop() { stopRequested_ = true; }
    // The login window of the pause going on; null when none.
    browser::LoginBrowserWindow* window() const { return loginWindow_; }

    // Tests: replaces the desktop notification.
    void setNotifier(std::function<void(const QString&, const QString&)> notify) { notify_ = std::move(notify); }

private:
    QMainWindow* window_;
    browser::LoginBrowserWindow* loginWindow_ = nullptr;
    bool stopRequested_ = false;
    std::function<void(const QString&, const QString&)> notify_;
};

}  // namespace caixing::app
