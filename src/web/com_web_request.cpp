/*
 * Runs one blocking HTTP request described by a ComWebRequest. It writes defaults back into the
 * request, builds a transfer plan with fixed headers and time-outs, and runs it. The status, error
 * and any received cookies go back into the request before the body is returned.
 */
#include "web/com_web_request.h"

#include "text/bytes.h"
#include "web/request_rules.h"
#include "web/transfer.h"
#include "web/transfer_limits.h"
#include "web/web_request.h"

namespace caixing::web {

std::string comWebRequest(ComWebRequest& r) {
    if (r.method.empty()) r.method = "GET";
    if (r.referrer.empty()) r.referrer = r.url;
    if (!initialize()) {
        r.error = "the HTTP client could not be set up";
        return {};
    }

    detail::TransferPlan plan;
    plan.url = r.url;
    plan.verb = r.method;
    // Any body makes the request a post whatever the method, and "post" in any letter case does so
    // even without a body.
    plan.post = !r.postData.empty() || text::equalsNoCase(r.method, "POST");
    plan.body = r.postData;
    plan.userAgent = "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)";
    if (!r.proxy.empty()) {
        plan.proxy = r.proxy;
        plan.proxyUser = r.proxyUser;
        plan.proxyPassword = r.proxyPassword;
    }
    plan.headers = detail::headerLines(
        "Referrer: " + r.referrer + "\r\n" +
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
        "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n"
        "Accept-Language: zh-cn\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n" +
        (r.cookies.empty() ? std::string() : "Cookie: " + r.cookies + "\r\n"));
    // Connecting and idling each get the same limit, 15000 ms by default; only deadlineSeconds
    // bounds the whole request.
    long phaseMs = 1000L * (r.timeoutSeconds > 0 ? r.timeoutSeconds : 15);
    plan.connectTimeoutMs = phaseMs;
    plan.idleTimeoutMs = phaseMs;
    if (r.deadlineSeconds > 0) plan.totalTimeoutMs = 1000L * r.deadlineSeconds;
    plan.maxBytes = kReplyLimitBytes;

    detail::TransferResult t = detail::runTransfer(plan, nullptr);
    r.status = t.status;
    r.error = t.error;
    // This is reported before the ok check, so an over-limit reply is noticed even though nothing
    // is then returned.
    if (t.tooLarge) detail::noticeLimit(r.url, LimitKind::Size, static_cast<long long>(plan.maxBytes));
    if (!t.ok) return {};
    if (r.wantCookies && t.headerBlock.find("Set-Cookie") != std::string::npos)
        detail::appendSetCookiePairs(t.headerBlock, r.receivedCookies);
    return std::move(t.body);
}

}  // namespace caixing::web
