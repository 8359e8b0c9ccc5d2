#include "collect/http_listing_browser.h"

#include <gtest/gtest.h>

namespace caixing::collect {
namespace {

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

}  // namespace
}  // namespace caixing::collect
