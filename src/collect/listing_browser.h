// Listing pages are read through a browser (the embedded one in the window, or a
// headless stand-in), which shares the cookie store with the web requests so a
// login made in the login window is carried along.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/run_log.h"
#include "platform/site_settings.h"

namespace caixing::collect {

class ListingBrowser {
public:
    virtual ~ListingBrowser() = default;
    // Starts loading url. May return before the page is there.
    virtual void navigate(const std::string& url) = 0;
    // The address the browser shows now (after redirects).
    virtual std::string currentAddress() const = 0;
    // The document has been loaded completely.
    virtual bool complete() const = 0;
    // The browser is still working on something.
    virtual bool busy() const = 0;
    // The document as the browser writes it out (upper-case tags, CR LF line
    // breaks), GBK; empty when there is none.
    virtual std::string documentHtml() = 0;
    // The page's scripts still have work under way that may change the
    // document: a timer of theirs due within `within`, or a request of theirs
    // in flight. A browser that runs no scripts has none.
    virtual bool scriptWorkPending(std::chrono::milliseconds within) {
        (void)within;
        return false;
    }
    // The HTTP status of the document's reply; 0 when the browser does not
    // know it.
    virtual int httpStatus() const { return 0; }
};

// What stands between a walk and a listing page: nothing, the marketplace's
// security check, its login page, or its "too many requests" answer.
enum class PageBlock { None, SecurityCheck, Login, Throttled };

// Where the browser landed: on the security-check host ("http://" +
// securityCheckHost anywhere in the address), on the login page (the address
// of loginPageUrl, its query left out of both), or elsewhere.
PageBlock landingOf(const std::string& address, const platform::SiteSettings& site);

// A reply that asks the walk to slow down: status 429 or 503, or the
// marketplace's "访问太频繁" / "亲，慢慢来" text in the page (GBK).
bool throttledReply(int httpStatus, const std::string& page);

// Hooks of fetchListingPage. Default-constructed they do the real thing: sleep
// for the given time, fall back to a full-profile web request (60 s), and end
// the wait as soon as the page is there.
struct ListingFetchHooks {
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<std::string(const std::string& url)> fallbackFetch;
    // Wait in whole passes only (at least three), as the old browser control
    // needed: the slow walk, for comparison.
    bool fixedPasses = false;
};

// Navigates the browser to url and waits for the page: passes of one second
// (five 200 ms waits, processing window messages before and after each), at
// most 16 waits of a second. The wait ends once the page has finished loading
// (complete, browser idle), its scripts have no work pending and its document
// has not changed for 300 ms, and at the latest after the third pass that
// finds the page complete. While the browser shows the security-check host,
// the wait ends after the pass (see below). Returns the document; when it is empty, the body of a
// full-profile request for url (its time-out message when that times out).
// A browser that lands on the security-check host or the login page ends the
// wait after the pass that sees it and returns that page as it is (no
// fallback): landed, when given, says which, and the caller decides what to do
// (the walk pauses). Nothing is logged here.
std::string fetchListingPage(ListingBrowser& browser, const std::string& url, platform::RunLog& log,
                             const platform::SiteSettings& site, const ListingFetchHooks& hooks = {},
                             PageBlock* landed = nullptr);

// Page text: the bytes with every zero byte replaced by a space.
std::string pageText(std::string bytes);

}  // namespace caixing::collect
