#include "collect/listing_browser.h"

#include <algorithm>
#include <thread>

#include "platform/window_port.h"
#include "text/codepage.h"
#include "web/web_request.h"

namespace caixing::collect {

std::string pageText(std::string bytes) {
    std::replace(bytes.begin(), bytes.end(), '\0', ' ');
    return bytes;
}

namespace {

std::string withoutQuery(const std::string& address) { return address.substr(0, address.find('?')); }

}  // namespace

PageBlock landingOf(const std::string& address, const platform::SiteSettings& site) {
    if (!site.securityCheckHost.empty() && address.find("http://" + site.securityCheckHost) != std::string::npos)
        return PageBlock::SecurityCheck;
    if (!site.loginPageUrl.empty() && withoutQuery(address) == withoutQuery(site.loginPageUrl))
        return PageBlock::Login;
    return PageBlock::None;
}

bool throttledReply(int httpStatus, const std::string& page) {
    static const std::string tooOften = text::gbk("访问太频繁");
    static const std::string slowDown = text::gbk("亲，慢慢来");
    return httpStatus == 429 || httpStatus == 503 || page.find(tooOften) != std::string::npos ||
           page.find(slowDown) != std::string::npos;
}

std::string fetchListingPage(ListingBrowser& browser, const std::string& url, platform::RunLog& log,
                             const platform::SiteSettings& site, const ListingFetchHooks& hooks, PageBlock* landed) {
    (void)log;
    auto sleep = [&](std::chrono::milliseconds ms) {
        if (hooks.sleep)
            hooks.sleep(ms);
        else
            std::this_thread::sleep_for(ms);
    };
    platform::WindowPort& port = platform::windowPort();

    // The waits come in passes of one second (five waits of 200 ms, window
    // messages processed before and after each), cut here into slices of 25 ms
    // so that a page can end them early: once it has finished loading, its
    // scripts have no work pending that could change it before the passes
    // would end (a page may write its list some time after its load event),
    // and its document (as the serializer writes it) has not changed for
    // 300 ms. The passes still bound the wait: it also ends as before once the
    // page is complete after three passes, and after sixteen at most. A page on
    // the security-check host or the login page never ends it early; the pass
    // that sees the browser there does.
    constexpr auto kSlice = std::chrono::milliseconds(25);
    constexpr int kSlicesPerWait = 8;                  // 200 ms
    constexpr int kSlicesPerPass = 5 * kSlicesPerWait; // one second
    constexpr int kStableSlices = 12;                  // 300 ms
    auto locked = [&] { return landingOf(browser.currentAddress(), site) != PageBlock::None; };
    std::string settled;   // the document at the start of the current unchanged stretch
    int unchanged = -1;    // slices since it was taken; -1: none taken
    int slices = 0;        // slices waited so far
    int pass = 1;
    bool early = false;
    // Script work matters while it can still change what the passes would end
    // with: until the end of the third pass, or of the current one after that.
    auto passesLeft = [&] { return kSlice * (std::max(3, pass) * kSlicesPerPass - slices); };
    auto settle = [&] {
        if (hooks.fixedPasses || !browser.complete() || browser.busy() || locked()) {
            unchanged = -1;
            return false;
        }
        if (unchanged < 0) {
            settled = browser.documentHtml();
            unchanged = 0;
            return false;
        }
        if (++unchanged < kStableSlices) return false;
        const bool pending = browser.scriptWorkPending(passesLeft());
        std::string now = browser.documentHtml();
        if (now == settled && !pending) return true;
        settled = std::move(now);
        unchanged = 0;
        return false;
    };

    browser.navigate(url);
    for (; !early; ++pass) {
        for (int i = 0; i < 5 && !early; ++i) {
            port.processPendingMessages();
            for (int s = 0; s < kSlicesPerWait && !early; ++s) {
                sleep(kSlice);
                ++slices;
                early = settle();
            }
            port.processPendingMessages();
        }
        if (early || pass == 16) break;
        port.processPendingMessages();
        if (locked()) break;
        if (browser.complete() && !browser.busy() && pass >= 3) break;
    }

    const PageBlock where = landingOf(browser.currentAddress(), site);
    if (landed) *landed = where;
    std::string document = early ? std::move(settled) : browser.documentHtml();
    if (!document.empty() || where != PageBlock::None) return document;
    if (hooks.fallbackFetch) return hooks.fallbackFetch(url);
    web::WebRequest request;
    request.url = url;
    return web::request(request, web::Profile::Full).body;
}

}  // namespace caixing::collect
