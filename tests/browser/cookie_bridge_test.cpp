// Cookies in step between the browser profile and the web engine's store: the
// form conversions, a cookie set by a web-engine response reaching the browser,
// one set in the browser reaching the web engine, and no duplicates.
#include "browser/cookie_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QNetworkCookie>
#include <QTest>
#include <QVariant>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include "browser/browser_profile.h"
#include "browser/qt_listing_browser.h"
#include "browser_support.h"
#include "web/cookie_store.h"
#include "web/web_request.h"

namespace caixing::browser::test {
namespace {

constexpr const char* kSession = "caixing_session";
constexpr const char* kSessionValue = "sandbox-login-7f3a";

TEST(CookieBridge, ConvertsBetweenTheTwoForms) {
    struct Case {
        web::Cookie cookie;
        const char* browserDomain;
    } cases[] = {
        {{"shop-7.localhost", false, "/", false, false, 0, "a", "1"}, ""},
        {{"localhost", true, "/x", true, true, 2000000000, "b", "v=2"}, ".localhost"},
    };
    for (const Case& c : cases) {
        const QNetworkCookie browserCookie = CookieBridge::toBrowserCookie(c.cookie);
        EXPECT_EQ(browserCookie.domain().toStdString(), c.browserDomain);
        EXPECT_EQ(browserCookie.isSessionCookie(), c.cookie.expires == 0);
        web::Cookie back = CookieBridge::toWebCookie(browserCookie);
        if (!c.cookie.includeSubdomains) back.domain = c.cookie.domain;  // the origin names the host
        EXPECT_EQ(back, c.cookie) << c.cookie.name;
    }
}

// The session cookies of the web store; with a domain given, only those whose
// domain ends in it (so a second form of the same cookie would show).
std::vector<web::Cookie> sessionCookies(std::string_view domain = {}) {
    std::vector<web::Cookie> found;
    for (const web::Cookie& c : web::cookieStore().list())
        if (c.name == kSession && c.domain.size() >= domain.size() &&
            c.domain.compare(c.domain.size() - domain.size(), domain.size(), domain) == 0)
            found.push_back(c);
    return found;
}

// The cookies the page's scripts see.
std::string documentCookie(QWebEnginePage& page) {
    std::string result;
    bool done = false;
    page.runJavaScript(QStringLiteral("document.cookie"), QWebEngineScript::ApplicationWorld,
                       [&](const QVariant& v) {
                           result = v.toString().toStdString();
                           done = true;
                       });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
    return result;
}

// What the browser's store reports about the session cookie while it lives. The
// bridge connects to the same signals earlier, so by the time a report lands
// here the bridge has handled it.
class BrowserReports {
public:
    BrowserReports() {
        QWebEngineCookieStore* store = profile().cookieStore();
        added_ = QObject::connect(store, &QWebEngineCookieStore::cookieAdded, [this](const QNetworkCookie& c) {
            if (c.name() == kSession) addedValues.push_back(c.value().toStdString());
        });
        removed_ = QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, [this](const QNetworkCookie& c) {
            if (c.name() == kSession) ++removed;
        });
    }
    ~BrowserReports() {
        QObject::disconnect(added_);
        QObject::disconnect(removed_);
    }
    bool added(std::string_view value) const {
        return std::find(addedValues.begin(), addedValues.end(), value) != addedValues.end();
    }

    std::vector<std::string> addedValues;
    int removed = 0;

private:
    QMetaObject::Connection added_, removed_;
};

class CookieBridgeSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox().ok());
        forgetAllCookies();
    }
};

TEST_F(CookieBridgeSandbox, CookieFromAWebEngineResponseReachesTheBrowser) {
    // The login reply's redirect over the locked shop sets the shop's session cookie.
    web::WebRequest login;
    login.url = address("login", "/login.htm?user=sandbox&password=sandbox");
    ASSERT_FALSE(web::request(login, web::Profile::Full).body.empty());
    ASSERT_FALSE(sessionCookies().empty());

    std::unique_ptr<QWebEnginePage> page(newPage(nullptr));
    QtListingBrowser browser(page.get(), &cookieBridge());
    const std::string listing = address("shop-7", "/page/offerlist.htm");
    browser.navigate(listing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.complete(); }, kWaitMs));
    EXPECT_EQ(browser.currentAddress(), listing) << "the browser was sent to the security check";
    EXPECT_NE(documentCookie(*page).find(std::string(kSession) + "=" + kSessionValue), std::string::npos);
}

TEST_F(CookieBridgeSandbox, CookieSetInTheBrowserReachesTheWebEngineOnce) {
    std::unique_ptr<QWebEnginePage> page(newPage(nullptr));
    const std::string listing = address("shop-7", "/page/offerlist.htm?&pageNum=1");
    auto status = [&] {
        web::WebRequest r;
        r.url = listing;
        r.allowRedirects = false;
        r.wantHeaders = true;
        const std::string headers = web::request(r, web::Profile::Full).headers;
        return headers.substr(0, headers.find('\r'));
    };
    EXPECT_NE(status().find(" 302"), std::string::npos) << "without the login the shop redirects";

    // Logging in twice leaves one cookie for the shop.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(loadUrl(*page, address("login", "/login.htm?user=sandbox&password=sandbox")));
        ASSERT_TRUE(QTest::qWaitFor([] { return !sessionCookies("shop-7.localhost").empty(); }, kWaitMs));
        pump(std::chrono::milliseconds(300));  // time for a second form of the cookie to show, were there one
        for (const web::Cookie& c : sessionCookies()) EXPECT_EQ(c.value, kSessionValue);
        EXPECT_EQ(sessionCookies("shop-7.localhost").size(), 1u) << "round " << round;
    }
    EXPECT_NE(status().find(" 200"), std::string::npos) << "the web engine now carries the browser's login";

    // A value the web engine changes reaches the browser, and the browser's echo
    // leaves one cookie with the new value.
    web::Cookie changed = sessionCookies("shop-7.localhost").at(0);
    changed.value = "other";
    BrowserReports reports;
    web::cookieStore().add(changed);
    cookieBridge().syncToBrowser();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.added("other"); }, kWaitMs));
    ASSERT_EQ(sessionCookies("shop-7.localhost").size(), 1u);
    EXPECT_EQ(sessionCookies("shop-7.localhost")[0].value, "other");
    ASSERT_TRUE(loadUrl(*page, address("shop-7", "/session.htm")));
    EXPECT_NE(documentCookie(*page).find(std::string(kSession) + "=other"), std::string::npos);

    // A cookie the web engine drops goes from the browser too.
    reports.removed = 0;
    web::cookieStore().remove(changed.domain, changed.path, changed.name);
    cookieBridge().syncToBrowser();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.removed > 0; }, kWaitMs));
    EXPECT_TRUE(sessionCookies("shop-7.localhost").empty());
    ASSERT_TRUE(loadUrl(*page, address("shop-7", "/session.htm")));
    EXPECT_EQ(documentCookie(*page).find(kSession), std::string::npos);
}

}  // namespace
}  // namespace caixing::browser::test
