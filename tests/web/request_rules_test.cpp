/*
 * Table tests for the request rules: splitting an address into host, port, path and validity in
 * the basic and full forms, putting a scheme in front of an address, picking a time-out per
 * profile, and collecting Set-Cookie pairs. Each table row runs under a SCOPED_TRACE of its input,
 * so a failure names its row. The last test starts from an empty cookie store and checks both the
 * returned string and what the full form put in the store.
 */
#include "web/request_rules.h"

#include <gtest/gtest.h>

#include "web/cookie_store.h"

namespace caixing::web::detail {
namespace {

// One expected split of an address; the port is asserted only for valid rows.
struct AddressCase {
    const char* url;
    const char* host;
    int port;
    const char* path;
    bool valid;
};

TEST(AddressTest, BasicSplit) {
    const AddressCase cases[] = {
        {"http://Item.Example.COM/x?y=1", "item.example.com", 80, "/x?y=1", true},
        {"http://host:8080/x", "host", 8080, "/x", true},
        {"http://host:8080", "host", 8080, "/", true},
        {"host/a/b", "host", 80, "/a/b", true},              // no scheme: host part from the start
        {"go?to=http://inner/p", "inner", 80, "/p", true},  // host part after the first "http://"
        {"https://host/x", "host", 443, "/x", true},  // secure: port 443 without one
        {"HTTPS://Host:8443/x", "host", 8443, "/x", true},
        {"go?to=https://inner/p", "go?to=https", 80, "//inner/p", true},  // "https://" only at the start
        {"http://host:/x", "host", 80, "/x", true},
        {"http://host:abc/x", "host", 80, "/x", false},  // non-numeric port
        {"http://host:70000/x", "host", 80, "/x", false},
        {"http:///x", "", 80, "/x", false},  // empty host
        {"", "", 80, "/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Address a = splitBasicAddress(c.url);
        EXPECT_EQ(a.host, c.host);
        // Invalid rows list port 80, but that value is never compared.
        if (c.valid) {
            EXPECT_EQ(a.port, c.port);
        }
        EXPECT_EQ(a.path, c.path);
        EXPECT_EQ(a.valid, c.valid);
        EXPECT_EQ(a.secure, std::string_view(c.url).substr(0, 8) == "https://" ||
                                std::string_view(c.url).substr(0, 8) == "HTTPS://");
    }
}

TEST(AddressTest, FullSchemeIsPutInFrontByExactTest) {
    EXPECT_EQ(withScheme("host/x"), "http://host/x");
    EXPECT_EQ(withScheme("HTTP://host/x"), "http://HTTP://host/x");
    EXPECT_EQ(withScheme("http://host/x"), "http://host/x");
    EXPECT_EQ(withScheme("https://host/x"), "https://host/x");
}

TEST(AddressTest, FullSplit) {
    struct FullCase {
        AddressCase a;
        bool secure;
    };
    const FullCase cases[] = {
        {{"http://Shop.Example.com:8080/list?page=2", "shop.example.com", 8080, "/list?page=2", true}, false},
        {{"https://secure.example.com/x", "secure.example.com", 443, "/x", true}, true},
        {{"https://secure.example.com:8443/x", "secure.example.com", 443, "/x", true}, true},  // always 443
        {{"HTTPS://host/x", "https", 443, "//host/x", true}, true},  // secure by the lower-cased test
        // every "http://" is removed for the host, the path keeps them
        {{"http://host/r?u=http://other/", "host", 80, "/r?u=http://other/", true}, false},
        {{"http://host", "host", 80, "/", true}, false},
        {{"http://host:x1/", "host", 80, "/", false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.url);
        Address a = splitFullAddress(c.a.url);
        EXPECT_EQ(a.secure, c.secure);
        EXPECT_EQ(a.valid, c.a.valid);
        // For an invalid row, only the secure and valid flags are checked.
        if (!c.a.valid) continue;
        EXPECT_EQ(a.host, c.a.host);
        EXPECT_EQ(a.port, c.a.port);
        EXPECT_EQ(a.path, c.a.path);
    }
    EXPECT_EQ(splitFullAddress("https://h/x").curlUrl(), "https://h:443/x");
}

// A fresh request falls back to its profile's default (90 s for Basic, 60 s for Full), and a set
// timeoutSeconds wins under both profiles.
TEST(AddressTest, DefaultTimeouts) {
    WebRequest r;
    EXPECT_EQ(effectiveTimeoutSeconds(r, Profile::Basic), 90);
    EXPECT_EQ(effectiveTimeoutSeconds(r, Profile::Full), 60);
    r.timeoutSeconds = 7;
    EXPECT_EQ(effectiveTimeoutSeconds(r, Profile::Basic), 7);
    EXPECT_EQ(effectiveTimeoutSeconds(r, Profile::Full), 7);
}

// Each exact-case "Set-Cookie:" line adds its trimmed name=value up to the first ";". A pair with
// an empty value is skipped, and new pairs are joined with "; " onto any earlier text.
TEST(SetCookieTest, PairsForBasicAndCom) {
    const struct {
        const char* block;
        const char* before;
        const char* expected;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2; path=/\r\n\r\n", "", "a=1; b=2"},
        {"Set-Cookie: c=3\r\nSet-Cookie: a=1;\r\n", "", "a=1"},  // a line without ";" adds nothing
        {"Set-Cookie: d=; path=/\r\n", "", ""},                  // no value: skipped
        {"Set-Cookie:  e=5 ; path=/\r\n", "x=0", "x=0; e=5"},     // trimmed, appended to what was there
        {"set-cookie: f=6; path=/\r\n", "", ""},                 // the line test is exact-case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        std::string out = c.before;
        appendSetCookiePairs(c.block, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(SetCookieTest, FullFormAndStore) {
    setCookieFile("");
    std::string got = fullReceivedCookies(
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nset-cookie: b=2; path=/\r\nSet-Cookie: c=3\r\n\r\n", "h.localhost");
    // The full form matches the header name in any case and ends every entry with ";". The "c=3"
    // line has no ";", so it gives an empty entry here, yet the store below still records c=3.
    EXPECT_EQ(got, "a=1;b=2;;");
    auto cookies = cookieStore().list();
    // One stored cookie per Set-Cookie line, in line order, each under the domain passed in.
    ASSERT_EQ(cookies.size(), 3u);
    EXPECT_EQ(cookies[0].domain, "h.localhost");
    EXPECT_EQ(cookies[2].name, "c");
    EXPECT_EQ(cookies[2].value, "3");
}

}  // namespace
}  // namespace caixing::web::detail
