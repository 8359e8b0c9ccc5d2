#include "web/com_web_request.h"

#include "text/bytes.h"
#include "web/request_rules.h"
#include "web/transfer.h"
#include "web/web_request.h"

namespace caixing::web {

std::string comWebRequest(ComWebRequest& r) {
    if (r.method.empty()) r.method = "GET";
    if (r.referrer.empty()) r.referrer = r.url;
    if (!initialize()) return {};

    detail::TransferSpec spec;
    spec.url = r.url;
    spec.verb = r.method;
    spec.post = !r.postData.empty() || text::equalsNoCase(r.method, "POST");
    spec.body = r.postData;
    spec.userAgent = "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)";
    if (!r.proxy.empty()) {
        spec.proxy = r.proxy;
        spec.proxyUser = r.proxyUser;
        spec.proxyPassword = r.proxyPassword;
    }
    spec.headers = detail::headerLines(
        "Referrer: " + r.referrer + "\r\n" +
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
        "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n"
        "Accept-Language: zh-cn\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n" +
        (r.cookies.empty() ? std::string() : "Cookie: " + r.cookies + "\r\n"));
    long phaseMs = 1000L * (r.timeoutSeconds > 0 ? r.timeoutSeconds : 15);
    spec.connectTimeoutMs = phaseMs;
    spec.idleTimeoutMs = phaseMs;

    detail::TransferResult t = detail::runTransfer(spec, nullptr);
    if (!t.ok) return {};
    if (r.wantCookies && t.headerBlock.find("Set-Cookie") != std::string::npos)
        detail::appendSetCookiePairs(t.headerBlock, r.receivedCookies);
    return std::move(t.body);
}

}  // namespace caixing::web
