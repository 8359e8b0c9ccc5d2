/*
 * Pauses a listing walk at a blocked page. It shows the status text, sends a desktop notice when
 * the main window is inactive, opens a non-modal login window at the blocked address, and runs a
 * local event loop. A 100 ms timer checks the stop flag, the window's visibility and its current
 * address, and picks Resume or Abandon. When the loop ends, the previous status message comes back
 * and loginWindow_ is cleared.
 */
#include "app/walk_pause.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QMainWindow>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QWebEngineView>

#include "browser/login_browser_window.h"
#include "collect/listing_browser.h"
#include "platform/site_settings.h"
#include "text/codepage.h"

namespace caixing::app {

QString walkPauseStatusText() { return QStringLiteral("需要验证：请在浏览器窗口中完成验证，完成后自动继续"); }

void notifyDesktop(const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // These are Notify's arguments in order: the application name; replaces-id 0, meaning a new
    // notice; the icon; the summary; the body; no actions; no hints; and expire timeout -1, the
    // server's default.
    message << QStringLiteral("caixing") << 0u << QStringLiteral("caixing") << title << body << QStringList()
            << QVariantMap() << -1;
    bus.send(message);  // no reply awaited: without a service it simply goes nowhere
}

collect::PauseAnswer WalkPause::pause(const collect::PauseRequest& request) {
    // Cleared on entry, so a stop pressed during an earlier pause does not end this one at once.
    stopRequested_ = false;
    const QString status = walkPauseStatusText();
    QStatusBar* bar = window_->statusBar();
    const QString before = bar->currentMessage();
    bar->showMessage(status);
    if (!window_->isActiveWindow()) {
        if (notify_)
            notify_(QStringLiteral("翎沐采星"), status);
        else
            notifyDesktop(QStringLiteral("翎沐采星"), status);
    }

    // The login window lives on this stack frame. loginWindow_ points to it only while the loop
    // runs and is nulled before the window goes.
    browser::LoginBrowserWindow login(request.blockedAddress, window_);
    loginWindow_ = &login;
    login.setModal(false);
    login.show();
    login.raise();
    login.activateWindow();

    // Polled rather than signalled: the page may pass through several
    // addresses (the check's own redirects) and the window may be closed in
    // between; what counts is where things stand.
    const platform::SiteSettings& site = platform::siteSettings();
    const bool throttled = request.why == collect::PageBlock::Throttled;
    collect::PauseAnswer answer = collect::PauseAnswer::Abandon;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (stopRequested_) {
            answer = collect::PauseAnswer::Abandon;
            loop.quit();
            return;
        }
        if (!login.isVisible()) {
            // Closed: a throttled walk tries again, a check or login not passed ends the walk.
            answer = throttled ? collect::PauseAnswer::Resume : collect::PauseAnswer::Abandon;
            loop.quit();
            return;
        }
        const std::string address = text::utf8ToGbk(login.view()->url().toString().toStdString());
        // Only a check or login pause resumes on address. It does so once the view shows a
        // non-empty address that landingOf classes as no block and that differs from the blocked
        // one. A throttled pause waits for the window to close instead.
        if (!throttled && !address.empty() && collect::landingOf(address, site) == collect::PageBlock::None &&
            address != request.blockedAddress) {
            answer = collect::PauseAnswer::Resume;
            loop.quit();
        }
    });
    poll.start(100);
    loop.exec();
    poll.stop();
    loginWindow_ = nullptr;
    login.close();
    bar->showMessage(before);
    return answer;
}

}  // namespace caixing::app
