// The synchronous request used at start-up for the remote configuration: one
// HTTP request on the calling thread, no window messages processed meanwhile.
// Headers, in this order: "Referrer" (the url when referrer is empty), the Accept
// list, "Accept-Language: zh-cn", "Content-Type: application/x-www-form-urlencoded"
// (also for GET), and "Cookie" when cookies is not empty. The time-out applies to
// each phase: connecting, and any stretch in which no byte is sent or received.
// The stored cookies of the engine are neither sent nor changed.
#pragma once

#include <string>

namespace caixing::web {

struct ComWebRequest {
    std::string url;
    std::string method;           // empty: "GET" (written back)
    std::string postData;         // request body; empty: none
    std::string cookies;          // sent as the Cookie header when not empty
    std::string receivedCookies;  // with wantCookies, the server's name=value pairs are appended
    bool wantCookies = false;
    std::string proxy;            // "host:port"; empty: direct
    std::string proxyUser, proxyPassword;  // used with a proxy and a non-empty proxyUser
    int timeoutSeconds = 0;       // per phase; 0 (or less): 15
    int deadlineSeconds = 0;      // the whole request, however slowly bytes come; 0 (or less): none
    std::string referrer;         // empty: url (written back)
    // Written back: the reply's HTTP status (0 when none came) and, when the
    // request failed, what failed (libcurl's words).
    long status = 0;
    std::string error;
};

// The deadline of the configuration request at start-up: the offer request's
// time-out, so a server that drips its reply cannot hold the start for long.
inline constexpr int kConfigurationDeadlineSeconds = 90;

// The response body whatever the status code; empty bytes when the request failed
// or timed out, or when no HTTP client can be set up (the caller then tells the
// user "系统不支持本操作").
std::string comWebRequest(ComWebRequest& request);

}  // namespace caixing::web
