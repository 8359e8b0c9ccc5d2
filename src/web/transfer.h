// One libcurl transfer, described as plain data. Used by the request engine, the
// COM-style request and the plain fetch; not part of the public interface.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace caixing::web::detail {

struct TransferPlan {
    std::string url;                   // complete address handed to libcurl
    std::string verb = "GET";          // sent as written
    bool post = false;                 // send body with a POST
    std::string body;
    std::vector<std::string> headers;  // custom header lines in the order they go out
    std::string userAgent;
    std::string cookieHeader;          // value of the Cookie header libcurl adds (empty: none)
    std::string proxy;                 // libcurl proxy address; empty: direct
    std::string proxyUser, proxyPassword;
    std::string serverUser, serverPassword;  // sent with basic authentication when not empty
    bool followRedirects = true;
    bool useCookieStore = false;       // send the store's cookies and merge the jar back
    long connectTimeoutMs = 0;         // 0: libcurl's default
    long idleTimeoutMs = 0;            // abort when no byte moves for this long; 0: never
};

struct TransferResult {
    bool ok = false;             // libcurl reported success
    bool aborted = false;        // stopped by the abort flag
    bool started = false;        // a handle could be made and the transfer ran
    std::string body;            // what arrived, also after a failure
    std::string headerBlock;     // raw header block of the last response, CR LF line ends
    long status = 0;             // HTTP status of the last response; 0 when none came
    std::string error;           // when not ok: what failed, in libcurl's words
};

// Runs the planned transfer to its end on the calling thread. abort (may be null) is polled by the
// progress callback; when it turns true the transfer stops (within about a second
// when the connection is idle).
TransferResult runTransfer(const TransferPlan& plan, const std::atomic<bool>* abort);

// A header block (lines separated by CR LF or LF) as custom header lines for
// libcurl: empty lines dropped, and "Name:" with an empty value written so that
// libcurl sends it instead of treating it as "remove this header".
std::vector<std::string> headerLines(std::string_view block);

// Percent-encodes the bytes of an address that libcurl refuses (controls, space).
std::string escapeForCurl(std::string_view address);

}  // namespace caixing::web::detail
