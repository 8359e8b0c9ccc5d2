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

std::string fetchListingPage(ListingBrowser& browser, const std::string& url, platform::RunLog& log,
                             const platform::SiteSettings& site, const ListingFetchHooks& hooks) {
    static const std::string lockedNotice = text::gbk("  线程：1  淘宝锁定，请换账号登陆或换IP或稍后再试！\r\n");
    auto sleep = [&](std::chrono::milliseconds ms) {
        if (hooks.sleep)
            hooks.sleep(ms);
        else
            std::this_thread::sleep_for(ms);
    };
    platform::WindowPort& port = platform::windowPort();
    const std::string securityCheck = "http://" + site.securityCheckHost;

    browser.navigate(url);
    for (int pass = 1;; ++pass) {
        for (int i = 0; i < 5; ++i) {
            port.processPendingMessages();
            sleep(std::chrono::milliseconds(200));
            port.processPendingMessages();
        }
        if (pass == 16) break;
        port.processPendingMessages();
        if (browser.currentAddress().find(securityCheck) != std::string::npos) log.line(lockedNotice);
        if (browser.complete() && !browser.busy() && pass >= 3) break;
    }

    std::string document = browser.documentHtml();
    if (!document.empty()) return document;
    if (hooks.fallbackFetch) return hooks.fallbackFetch(url);
    web::WebRequest request;
    request.url = url;
    return web::request(request, web::Profile::Full).body;
}

}  // namespace caixing::collect
