/*
 * Test helpers built on one sandbox process and on Qt event processing. Page loads go through
 * waitForLoad, which listens for loadFinished before starting the load and waits at most kWaitMs.
 * Cookie clearing empties the browser profile, then the web store, then syncs the web store back
 * to the browser, pumping events between steps. restartStep gives each outcome its own exit code.
 */
#include "browser_support.h"

#include <cstdio>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "browser/browser_profile.h"
#include "browser/cookie_bridge.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "web/cookie_store.h"

namespace caixing::browser::test {

SandboxProcess& sandbox() {
    // A function-local static, so the sandbox starts on the first call only and is shared by every
    // later caller.
    static SandboxProcess process({"--latency-ms", "0", "--late-list-ms", std::to_string(kLateListMs)});
    return process;
}

std::string address(std::string_view name, std::string_view path) {
    return "http://" + sandbox().host(name) + std::string(path);
}

platform::SiteSettings sandboxSite() {
    // The ini file only has to exist while loadSiteSettings reads it, which happens inside this
    // scope.
    const caixing::testing::TempFolder folder;
    const std::string ini = folder.file("site.ini");
    caixing::testing::writeFile(ini, sandbox().siteSettingsIni());
    return platform::loadSiteSettings(ini);
}

void pump(std::chrono::milliseconds time) {
    QElapsedTimer clock;
    // Each call spends at most 10 ms on events, so the clock is checked often.
    clock.start();
    while (clock.elapsed() < time.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

namespace {
bool waitForLoad(QWebEnginePage& page, const std::function<void()>& start) {
    bool finished = false, ok = false;
    // Connected before start() so that a load that finishes quickly is not missed; it is
    // disconnected before the captured locals go away.
    auto connection = QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool success) {
        finished = true;
        ok = success;
    });
    start();
    const bool loaded = QTest::qWaitFor([&] { return finished; }, kWaitMs);
    QObject::disconnect(connection);
    // True only when loadFinished came within kWaitMs and reported success.
    return loaded && ok;
}
}  // namespace

bool loadHtml(QWebEnginePage& page, const std::string& html) {
    return waitForLoad(page, [&] {
        page.setHtml(QString::fromStdString(html), QUrl(QStringLiteral("http://page.localhost/")));
    });
}

bool loadUrl(QWebEnginePage& page, const std::string& url) {
    return waitForLoad(page, [&] { page.load(QUrl(QString::fromStdString(url))); });
}

collect::ListingFetchHooks quickFetchHooks() {
    collect::ListingFetchHooks hooks;
    // For example, a 200 ms wait becomes 50 ms of event processing.
    hooks.sleep = [](std::chrono::milliseconds ms) { pump(ms / 4); };
    return hooks;
}

void forgetAllCookies() {
    profile().cookieStore()->deleteAllCookies();
    // Gives the browser store time to carry out the deletion and report it before the web store is
    // cleared and synced back.
    pump(std::chrono::milliseconds(300));
    web::cookieStore().clear();
    cookieBridge().syncToBrowser();
    pump(std::chrono::milliseconds(100));
}

int restartStep(const std::string& step, const std::string& port) {
    auto loggedIn = [] {
        for (const web::Cookie& c : web::cookieStore().list())
            if (c.name == "caixing_session" && c.domain == "shop-7.localhost") return true;
        return false;
    };
    if (step == "login") {
        std::unique_ptr<QWebEnginePage> page(newPage(nullptr));
        // Exit codes: 2 when the login page fails to load, 3 when no session cookie for shop-7
        // appears, 4 when check finds none, 5 for an unknown step.
        if (!loadUrl(*page, "http://login.localhost:" + port + "/login.htm?user=sandbox&password=sandbox")) return 2;
        return QTest::qWaitFor(loggedIn, kWaitMs) ? 0 : 3;
    }
    if (step == "check") {
        profile();  // the cookies of the last run reach the web store
        return QTest::qWaitFor(loggedIn, 5000) ? 0 : 4;
    }
    return 5;
}

}  // namespace caixing::browser::test
