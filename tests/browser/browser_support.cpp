#include "browser_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "browser/browser_profile.h"
#include "browser/cookie_bridge.h"
#include "web/cookie_store.h"

namespace caixing::browser::test {

SandboxProcess& sandbox() {
    static SandboxProcess process({"--latency-ms", "0"});
    return process;
}

std::string address(std::string_view name, std::string_view path) {
    return "http://" + sandbox().host(name) + std::string(path);
}

platform::SiteSettings sandboxSite() {
    const std::filesystem::path ini =
        std::filesystem::temp_directory_path() / ("caixing-browser-site-" + std::to_string(sandbox().port()) + ".ini");
    {
        std::ofstream out(ini, std::ios::binary);
        out << sandbox().siteSettingsIni();
    }
    platform::SiteSettings site = platform::loadSiteSettings(ini.string());
    std::filesystem::remove(ini);
    return site;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= limit.count()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void pump(std::chrono::milliseconds time) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < time.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

namespace {
bool waitForLoad(QWebEnginePage& page, const std::function<void()>& start) {
    bool finished = false, ok = false;
    auto connection = QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool success) {
        finished = true;
        ok = success;
    });
    start();
    waitFor([&] { return finished; });
    QObject::disconnect(connection);
    return finished && ok;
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
    hooks.sleep = [](std::chrono::milliseconds ms) { pump(ms / 4); };
    return hooks;
}

void forgetAllCookies() {
    profile().cookieStore()->deleteAllCookies();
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
        if (!loadUrl(*page, "http://login.localhost:" + port + "/login.htm?user=sandbox&password=sandbox")) return 2;
        return waitFor(loggedIn) ? 0 : 3;
    }
    if (step == "check") {
        profile();  // the cookies of the last run reach the web store
        return waitFor(loggedIn, std::chrono::seconds(5)) ? 0 : 4;
    }
    return 5;
}

}  // namespace caixing::browser::test
