/*
 * Turns a WebRequest into a transfer plan under one of two profiles, runs it on the calling thread
 * with that profile's wait, then reads the reply. request() checks the abandon flag and lets
 * prepareBasic or prepareFull fill the plan and a ProfileState. It caps the reply at
 * kReplyLimitBytes and calls runTransfer. Only a Finished outcome goes on to finishResponse, which
 * reads headers and cookies into the state, and then to the body conversion. Every earlier exit
 * returns an empty response, except for the Full time-out message and the error fields.
 */
#include <algorithm>
#include <chrono>

#include "text/bytes.h"
#include "text/codepage.h"
#include "web/request_rules.h"
#include "web/transfer.h"
#include "web/transfer_limits.h"
#include "web/web_request.h"

namespace caixing::web {
namespace {

using detail::Address;

// What a profile keeps from the request for its step after the transfer.
struct ProfileState {
    Profile profile = Profile::Basic;
    std::string host;
    bool wantHeaders = false, wantCookies = false, storeCookies = false;
    // Set by finishResponse once the transfer has started; request returns headers, cookies and
    // body only when it is true.
    bool completed = false;
    std::string headers, receivedCookies;
};

// Appends a bare "Name:" line, which libcurl reads as dropping that header, for each default
// header the request did not set itself. has() matches a line whose name, compared without case,
// is followed by ':' or ';', so a "Name;" (send empty) line also counts. emptyPost means a POST
// with no body, which also loses Content-Type and Content-Length.
void addMissingRemovals(detail::TransferPlan& plan, bool emptyPost) {
    auto has = [&](std::string_view name) {
        return std::any_of(plan.headers.begin(), plan.headers.end(), [&](const std::string& l) {
            return l.size() > name.size() && text::equalsNoCase(std::string_view(l).substr(0, name.size()), name) &&
                   (l[name.size()] == ':' || l[name.size()] == ';');
        });
    };
    // libcurl adds these on its own; the request carries only the lines built here.
    if (!has("Accept")) plan.headers.push_back("Accept:");
    if (emptyPost) {
        if (!has("Content-Type")) plan.headers.push_back("Content-Type:");
        if (!has("Content-Length")) plan.headers.push_back("Content-Length:");
    }
}

bool prepareBasic(const WebRequest& r, detail::TransferPlan& t, ProfileState& s) {
    std::string kind = detail::basicMethodKind(r.method);
    if (kind.empty()) return false;  // any other verb sends nothing
    Address a = detail::splitBasicAddress(r.url);
    if (!a.valid) return false;
    t.url = a.curlUrl();
    // An empty method goes out as GET; basicMethodKind has already accepted it.
    t.verb = r.method.empty() ? "GET" : r.method;
    t.post = kind == "POST";
    if (t.post) t.body = r.postText;
    t.userAgent = detail::basicUserAgent();
    // A proxy made only of blanks counts as none; otherwise its trimmed text gets the http scheme.
    if (!text::removeWhitespace(r.proxy).empty()) t.proxy = "http://" + text::trimWhitespace(r.proxy);
    if (!text::trimSpaces(r.serverUser).empty()) {
        t.serverUser = r.serverUser;
        if (!text::trimSpaces(r.serverPassword).empty()) t.serverPassword = r.serverPassword;
    }
    bool ownCookies = !text::trimSpaces(r.cookies).empty();
    // The store is left out only when the caller gives its own cookies without asking to store
    // them. For example, cookies "a=1" with storeCookies false send only that Cookie header.
    t.useCookieStore = !(ownCookies && !r.storeCookies);
    if (ownCookies) t.cookieHeader = r.cookies;
    t.headers = detail::headerLines(detail::basicHeaderBlock(r));
    addMissingRemovals(t, t.post && r.postText.empty());
    s.host = a.host;
    s.wantHeaders = r.wantHeaders;
    s.wantCookies = r.wantCookies;
    s.storeCookies = r.storeCookies;
    return true;
}

bool prepareFull(const WebRequest& r, detail::TransferPlan& t, ProfileState& s) {
    std::string url = detail::withScheme(r.url);
    Address a = detail::splitFullAddress(url);
    if (!a.valid) return false;
    t.url = a.curlUrl();
    t.post = text::equalsNoCase(r.method, "POST");
    t.verb = t.post ? "POST" : "GET";
    if (t.post) t.body = r.postBytes;
    t.userAgent = detail::fullUserAgent(r.extraHeaders);
    // The proxy list names the proxy for http only; secure requests go direct.
    if (!r.proxy.empty() && !a.secure) t.proxy = "http://" + text::trimWhitespace(r.proxy);
    // Secure addresses always follow redirects; plain http ones only when allowRedirects is set.
    t.followRedirects = a.secure || r.allowRedirects;
    // Secure addresses always use the store; plain ones only when the caller gave no cookies.
    t.useCookieStore = a.secure || text::trimSpaces(r.cookies).empty();
    t.headers = detail::headerLines(detail::fullHeaderBlock(r, url));
    addMissingRemovals(t, t.post && r.postBytes.empty());
    s.host = a.host;
    s.wantHeaders = r.wantHeaders;
    s.wantCookies = r.wantCookies;
    return true;
}

// After the transfer: what the profile reads from the response headers.
void finishResponse(ProfileState& p, detail::TransferResult& t) {
    if (!t.started) return;
    p.completed = true;  // a failed read ends the body: what arrived so far is the result
    // When headerBlockFits refuses the block, headers and cookies stay empty, but the body is
    // still returned.
    bool fits = detail::headerBlockFits(t.headerBlock);
    if (p.profile == Profile::Basic) {
        // Basic reads the header block only when at least one of its three flags asks for it.
        if (fits && (p.wantHeaders || p.wantCookies || p.storeCookies)) {
            bool setsCookies = text::contains(t.headerBlock, "Set-Cookie:");
            if (p.wantCookies && setsCookies) detail::appendSetCookiePairs(t.headerBlock, p.receivedCookies);
            if (p.storeCookies && setsCookies) detail::storeSetCookieLines(t.headerBlock, p.host);
            if (p.wantHeaders) p.headers = t.headerBlock;
        }
    } else if (fits) {
        p.headers = t.headerBlock;
        p.receivedCookies = detail::fullReceivedCookies(t.headerBlock, p.host);
    }
}

std::string converted(std::string body, TextConversion conversion) {
    if (conversion == TextConversion::Raw) return body;
    // Conversion stops at the first NUL byte. find returns npos when there is none, and min then
    // keeps the whole body.
    std::string_view textPart(body.data(), std::min(body.size(), body.find('\0')));
    if (conversion == TextConversion::Utf8ToGbk) return text::utf8ToGbk(textPart);
    return text::big5ToGbkSimplified(textPart);
}

}  // namespace

const std::string& timeoutMessage() {
    static const std::string message = text::gbk("超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。");
    return message;
}

int effectiveTimeoutSeconds(const WebRequest& r, Profile p) {
    if (r.timeoutSeconds > 0) return r.timeoutSeconds;
    return p == Profile::Basic ? 90 : 60;
}

WebResponse request(const WebRequest& r, Profile p) {
    WebResponse result;
    initialize();
    const std::atomic<bool>* abandon = r.abandon.get();
    // Already abandoned at the call: nothing is sent.
    if (abandon && abandon->load()) return result;
    if (p == Profile::Full && text::trimSpaces(r.url).empty()) return result;

    detail::TransferPlan plan;
    ProfileState state;
    state.profile = p;
    if (!(p == Profile::Basic ? prepareBasic(r, plan, state) : prepareFull(r, plan, state))) return result;

    // The transfer runs on this thread: a hand-off to another thread cost more
    // than it gave, and the wait below keeps every rule of the engine's wait.
    plan.maxBytes = kReplyLimitBytes;
    detail::TransferWait wait;
    wait.timeoutSeconds = effectiveTimeoutSeconds(r, p);
    wait.pump = p == Profile::Full || r.pumpMessages;
    wait.abandon = abandon;
    detail::TransferResult t;
    detail::Outcome outcome = detail::runTransfer(plan, wait, t);
    // Only Full puts the time-out message in the body; a Basic time-out leaves it empty.
    if (outcome == detail::Outcome::TimedOut && p == Profile::Full) result.body = timeoutMessage();
    // The error fields are filled only when the transfer reached its end; a timed-out or abandoned
    // request carries none.
    if (outcome == detail::Outcome::Finished && !t.ok) {
        result.error = t.error;
        result.certificateFailed = t.certificateFailed;
    }
    if (outcome != detail::Outcome::Finished) return result;
    if (t.tooLarge) {  // a failed download: nothing of it is returned
        // The notice names the caller's address, not the escaped one libcurl received, together
        // with the plan's byte bound.
        detail::noticeLimit(r.url, LimitKind::Size, static_cast<long long>(plan.maxBytes));
        return result;
    }
    finishResponse(state, t);
    if (!state.completed) return result;
    if (r.wantHeaders) result.headers = std::move(state.headers);
    if (r.wantCookies) result.receivedCookies = std::move(state.receivedCookies);
    // Basic returns the raw bytes; only Full applies the requested text conversion.
    result.body = p == Profile::Full ? converted(std::move(t.body), r.textConversion) : std::move(t.body);
    return result;
}

}  // namespace caixing::web
