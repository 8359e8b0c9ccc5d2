// Listing walks through the real browser against the sandbox: every layout gives
// the rows the headless browser gives; the locked shop walks after a login in
// the login window and logs the lock notice without one.
#include "browser/qt_listing_browser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <sys/wait.h>

#include <QLabel>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "browser/browser_profile.h"
#include "browser/login_browser_window.h"
#include "browser_support.h"
#include "collect/collector.h"
#include "collect/http_listing_browser.h"
#include "text/codepage.h"

namespace caixing::browser::test {
namespace {

struct Walk {
    itemlist::ItemList list;
    platform::RunLog log;
    collect::ListingWalk walk;
};

// Walks a shop in shop mode through browser; rows and log in the result.
std::unique_ptr<Walk> walkShop(collect::ListingBrowser& browser, const std::string& shopAddress,
                               const collect::ListingFetchHooks& hooks) {
    auto result = std::make_unique<Walk>();
    const platform::SiteSettings site = sandboxSite();
    collect::Collector collector(result->list, result->log, result->walk, browser, site);
    collector.setMode(collect::CollectionMode::Shop);
    collector.setFetchHooks(hooks);
    collector.addToList(shopAddress);
    return result;
}

collect::ListingFetchHooks noWait() {
    collect::ListingFetchHooks hooks;
    hooks.sleep = [](std::chrono::milliseconds) {};
    return hooks;
}

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The log with each line's time stamp (the text before its first space) left out.
std::string withoutTimeStamps(const std::string& log) {
    std::string out;
    for (std::size_t start = 0; start < log.size();) {
        std::size_t end = log.find("\r\n", start);
        end = end == std::string::npos ? log.size() : end + 2;
        const std::size_t space = log.find(' ', start);
        out += log.substr(space < end ? space : start, end - (space < end ? space : start));
        start = end;
    }
    return out;
}

const std::string& lockNotice() {
    static const std::string notice = text::gbk("  线程：1  淘宝锁定，请换账号登陆或换IP或稍后再试！\r\n");
    return notice;
}

class ListingBrowserSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox().ok());
        forgetAllCookies();
        page_.reset(newPage(nullptr));
    }
    std::unique_ptr<QWebEnginePage> page_;
};

TEST_F(ListingBrowserSandbox, EveryLayoutGivesTheHeadlessBrowsersRows) {
    // Shops 1 to 4 use the four layouts in order; shop 8 the other count markers
    // and links without an offer number.
    for (int shop : {1, 2, 3, 4, 8}) {
        const std::string shopAddress = address("shop-" + std::to_string(shop), "/");
        collect::HttpListingBrowser headless;
        const auto expected = walkShop(headless, shopAddress, noWait());
        ASSERT_GT(expected->list.rowCount(), 0) << "shop " << shop;

        QtListingBrowser real(page_.get(), &cookieBridge());
        const auto got = walkShop(real, shopAddress, quickFetchHooks());
        ASSERT_EQ(got->list.rowCount(), expected->list.rowCount()) << "shop " << shop << "\n" << got->log.text();
        for (int r = 0; r < got->list.rowCount(); ++r) {
            for (int column = 0; column < 4; ++column)
                EXPECT_EQ(got->list.cellText(r, column), expected->list.cellText(r, column))
                    << "shop " << shop << " row " << r << " column " << column;
        }
        EXPECT_EQ(occurrences(got->log.text(), lockNotice()), 0);
    }
}

// The walk ends each page's wait once the page has loaded, its scripts have
// nothing pending and its document has stayed the same for 300 ms (in real time
// here); the slow walk waits whole passes as the old browser control needed.
// Same rows and log lines for every layout, also for shop 9, whose script
// writes shop 1's list a second after the load event (its slow walk waits in
// real time, so that the list is there before its passes end).
TEST_F(ListingBrowserSandbox, WaitingOnlyAsLongAsThePageNeedsKeepsTheRows) {
    for (int shop : {1, 2, 3, 4, 8, 9}) {
        const std::string shopAddress = address("shop-" + std::to_string(shop), "/");
        QtListingBrowser real(page_.get(), &cookieBridge());
        collect::ListingFetchHooks slowHooks = shop == 9 ? windowFetchHooks() : quickFetchHooks();
        slowHooks.fixedPasses = true;
        const auto slow = walkShop(real, shopAddress, slowHooks);
        const auto fast = walkShop(real, shopAddress, windowFetchHooks());
        ASSERT_GT(slow->list.rowCount(), 0) << "shop " << shop;
        ASSERT_EQ(fast->list.rowCount(), slow->list.rowCount()) << "shop " << shop << "\n" << fast->log.text();
        for (int r = 0; r < fast->list.rowCount(); ++r)
            for (int column = 0; column < 4; ++column)
                EXPECT_EQ(fast->list.cellText(r, column), slow->list.cellText(r, column))
                    << "shop " << shop << " row " << r << " column " << column;
        EXPECT_EQ(withoutTimeStamps(fast->log.text()), withoutTimeStamps(slow->log.text())) << "shop " << shop;
        if (shop == 9) {
            collect::HttpListingBrowser headless;
            const auto shop1 = walkShop(headless, address("shop-1", "/"), noWait());
            ASSERT_EQ(slow->list.rowCount(), shop1->list.rowCount()) << slow->log.text();
            for (int r = 0; r < slow->list.rowCount(); ++r)
                EXPECT_EQ(slow->list.cellText(r, 3), shop1->list.cellText(r, 3)) << "row " << r;
            // Without a browser that runs its script the shop lists nothing.
            EXPECT_EQ(walkShop(headless, shopAddress, noWait())->list.rowCount(), 0);
        }
    }
}

TEST_F(ListingBrowserSandbox, LockedShopLogsTheNoticeOnceWithoutALogin) {
    QtListingBrowser real(page_.get(), &cookieBridge());
    const auto got = walkShop(real, address("shop-7", "/"), quickFetchHooks());
    EXPECT_EQ(got->list.rowCount(), 0);
    // The first page lands on the security check: one notice, and with nobody
    // to pass the check (no pause handler) the walk ends there.
    EXPECT_EQ(occurrences(got->log.text(), lockNotice()), 1) << got->log.text();
    EXPECT_NE(real.currentAddress().find("http://" + sandbox().host("sec")), std::string::npos);
}

TEST_F(ListingBrowserSandbox, LockedShopWalksAfterALoginInTheLoginWindow) {
    const platform::SiteSettings site = sandboxSite();
    {
        LoginBrowserWindow window(site.loginPageUrl);
        EXPECT_EQ(window.size(), QSize(596, 471));
        EXPECT_EQ(window.view()->size(), QSize(596, 384));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("浏览器（在店铺采集不能列出宝贝的情况下，登陆一下即可列出）"));
        EXPECT_EQ(window.note()->text(), QStringLiteral("1.请勿担心安全问题，本页面是阿里官网网页！\n"
                                                         "2.如果担心安全问题，建议使用小号或子账号登陆。\n"
                                                         "3.登陆成功后，关闭该窗口即可！"));
        window.show();
        QWebEnginePage* page = window.view()->page();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return page->url().toString().contains(QStringLiteral("/login.htm")) && !page->isLoading(); },
            kWaitMs));
        // The user presses the form's login button.
        page->runJavaScript(QStringLiteral("document.getElementById('submit').click()"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return page->url().path() == QStringLiteral("/session.htm") && !page->isLoading(); }, kWaitMs))
            << page->url().toString().toStdString();
        window.close();
    }
    QtListingBrowser real(page_.get(), &cookieBridge());
    const auto got = walkShop(real, address("shop-7", "/"), quickFetchHooks());
    EXPECT_GT(got->list.rowCount(), 0) << got->log.text();
    EXPECT_EQ(occurrences(got->log.text(), lockNotice()), 0);
}

TEST_F(ListingBrowserSandbox, NoDocumentBeforeALoadNorAfterAFailedOne) {
    QtListingBrowser real(page_.get());
    EXPECT_EQ(real.documentHtml(), "");
    // Port 9 (discard) on loopback: nothing listens there, the connection is refused.
    real.navigate("http://127.0.0.1:9/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return real.complete(); }, kWaitMs));
    EXPECT_FALSE(real.busy());
    EXPECT_EQ(real.documentHtml(), "");
}

}  // namespace
}  // namespace caixing::browser::test

namespace caixing::browser::test {
namespace {

// Two runs of the program (child processes of this test binary) on one profile
// folder: a login in the first is held by the web engine in the second. The
// web store keeps nothing on disk here, so only the browser profile carries it.
TEST(BrowserProfile, LoginSurvivesARestart) {
    ASSERT_TRUE(sandbox().ok());
    const std::filesystem::path folder =
        std::filesystem::path(std::getenv("CAIXING_BROWSER_DATA")).parent_path() / "restart-profile";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string port = std::to_string(sandbox().port());
    auto run = [&](const char* step) {
        const std::string command = "CAIXING_BROWSER_DATA='" + folder.string() + "' '" + self +
                                    "' --restart-step=" + step + " " + port + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("check"), 4) << "a fresh profile holds no login";
    ASSERT_EQ(run("login"), 0);
    EXPECT_EQ(run("check"), 0);
}

}  // namespace
}  // namespace caixing::browser::test
