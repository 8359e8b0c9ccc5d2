/*
 * Tests HttpListingBrowser in two ways. resolveLocation is checked as a pure function on a table
 * of base addresses and Location values. A loopback fixture then serves real HTTP for navigate,
 * currentAddress, documentHtml, complete and busy: a redirect chain that sets a cookie, a GBK
 * page, a redirect loop, a 404 page and a closed port. Each fixture test makes its own browser and
 * calls navigate before reading any result.
 */
#include "collect/http_listing_browser.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/loopback_server.h"
#include "text/codepage.h"

namespace caixing::collect {
namespace {

// The query of the base never survives. A relative name replaces only the last path segment, even
// when the query holds a slash ("?q=/1" still gives /x/z.htm). A bare host gains "/" before the
// name. A "//host" location keeps the base's scheme.
TEST(HttpListingBrowser, ResolvesLocations) {
    struct Case {
        const char* base;
        const char* location;
        const char* want;
    } cases[] = {
        {"http://a.localhost:1/x/y.htm?q=1", "http://sec.localhost:2/check.htm", "http://sec.localhost:2/check.htm"},
        {"http://a.localhost:1/x/y.htm?q=1", "/login.htm?from=/x", "http://a.localhost:1/login.htm?from=/x"},
        {"http://a.localhost:1/x/y.htm?q=/1", "z.htm", "http://a.localhost:1/x/z.htm"},
        {"http://a.localhost:1", "z.htm", "http://a.localhost:1/z.htm"},
        {"http://a.localhost:1/x", "//b.localhost:3/p", "http://b.localhost:3/p"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpListingBrowser::resolveLocation(c.base, c.location), c.want) << c.base << " + " << c.location;
}

// A loopback server with a chain of redirects, a cookie and a page.
class LoopbackSite : public ::testing::Test {
protected:
    void SetUp() override {
        auto& server = site_.server;
        // A relative redirect, so the browser has to resolve "/hop/one" against the /start
        // address.
        server.Get("/start", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hop/one"); });
        server.Get("/hop/one", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "visit=yes; Path=/");
            // An absolute redirect sent together with a cookie, which the browser must store
            // before it follows the hop so /page.htm receives it.
            res.set_redirect(base() + "/page.htm?x=1");
        });
        server.Get("/page.htm", [this](const httplib::Request& req, httplib::Response& res) {
            // Records what the browser sent, so the test can check the cookie after navigate
            // returns.
            cookieSeen_ = req.get_header_value("Cookie");
            res.set_content(page_, "text/html; charset=gbk");
        });
        // Redirects to itself without end; the browser is expected to stop and report no document.
        server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/html");
        });
        ASSERT_TRUE(site_.start());
    }
    std::string base() const { return site_.url(""); }

    // The zero byte and the text after it check that the body is kept whole rather than cut at the
    // first NUL.
    std::string page_ = text::gbk("<HTML><BODY>宝贝</BODY></HTML>") + std::string(1, '\0') + "end";
    std::string cookieSeen_;
    caixing::testing::LoopbackServer site_;  // last: stops before the members its handlers use go
};

TEST_F(LoopbackSite, FollowsRedirectsToTheFinalAddress) {
    HttpListingBrowser browser;
    browser.navigate(base() + "/start");
    EXPECT_EQ(browser.currentAddress(), base() + "/page.htm?x=1");
    EXPECT_EQ(browser.documentHtml(), page_);  // as received, zero byte included
    EXPECT_TRUE(browser.complete());
    EXPECT_FALSE(browser.busy());
    // The cookie set on the way was kept in the shared store and sent along.
    EXPECT_NE(cookieSeen_.find("visit=yes"), std::string::npos);
}

TEST_F(LoopbackSite, PagesThatGiveNoDocument) {
    HttpListingBrowser browser;
    browser.navigate(base() + "/missing");
    // A 404 still yields its body as the document; only failed fetches give an empty one.
    EXPECT_EQ(browser.documentHtml(), "not here");  // an error page is still a document
    browser.navigate(base() + "/loop");
    EXPECT_EQ(browser.documentHtml(), "");
    EXPECT_EQ(browser.currentAddress(), base() + "/loop");
    // Port 1 on loopback is expected to refuse the connection; the address still reports what was
    // asked for.
    browser.navigate("http://127.0.0.1:1/closed");
    EXPECT_EQ(browser.documentHtml(), "");
    EXPECT_EQ(browser.currentAddress(), "http://127.0.0.1:1/closed");
}

}  // namespace
}  // namespace caixing::collect
