// One libcurl transfer, described as plain data, and how it is run: on the
// calling thread, over connections that thread keeps open between its
// transfers. Used by the request engine, the COM-style request and the plain
// fetch; not part of the public interface.
#pragma once

#include <atomic>
#include <cstddef>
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
    // The transfer is cut off as soon as the body or the header block of a
    // response would grow past this many bytes (result.tooLarge); 0: no bound.
    std::size_t maxBytes = 0;
};

struct TransferResult {
    bool ok = false;             // libcurl reported success
    bool aborted = false;        // stopped by the abort flag
    bool started = false;        // a handle could be made and the transfer ran
    bool tooLarge = false;       // cut off at the plan's maxBytes (not ok then)
    std::string body;            // what arrived, also after a failure
    std::string headerBlock;     // raw header block of the last response, CR LF line ends
    long status = 0;             // HTTP status of the last response; 0 when none came
    std::string error;           // when not ok: what failed, in libcurl's words
    // The server's certificate could not be verified (or the trusted
    // certificates could not be read): nothing was sent.
    bool certificateFailed = false;
};

// How the calling thread waits for its transfer.
struct TransferWait {
    int timeoutSeconds = 0;  // the caller waits at most this long; 0 (or less): no limit
    bool pump = false;       // process pending window messages every few milliseconds
    // The caller stops waiting as soon as this turns true (checked every few
    // milliseconds); may be null.
    const std::atomic<bool>* abandon = nullptr;
};

enum class Outcome {
    Finished,   // the transfer ran to its end (successful or not) within the time-out
    TimedOut,   // the time-out passed first (also when the transfer ended just after it)
    Abandoned,  // the abandon flag turned true first
    NoHandle,   // libcurl could not be set up; nothing was sent
};

// Runs the planned transfer on the calling thread and waits for it as asked.
// Each thread keeps its connections open after a transfer (HTTP keep-alive) and
// reuses them for its next transfers to the same host and port; a transfer that
// is stopped before its end closes its connection. Safe to call again from a
// window message processed while waiting (the nested transfer uses connections
// of its own). result is complete only after Finished; otherwise it holds what
// had arrived.
Outcome runTransfer(const TransferPlan& plan, const TransferWait& wait, TransferResult& result);

// The same with no time-out of its own and nothing pumped: runs the transfer to
// its end, or until abort (may be null) turns true (result.aborted then).
TransferResult runTransfer(const TransferPlan& plan, const std::atomic<bool>* abort);

// A header block (lines separated by CR LF or LF) as custom header lines for
// libcurl: empty lines dropped, and "Name:" with an empty value written so that
// libcurl sends it instead of treating it as "remove this header".
std::vector<std::string> headerLines(std::string_view block);

// Percent-encodes the bytes of an address that libcurl refuses (controls, space).
std::string escapeForCurl(std::string_view address);

}  // namespace caixing::web::detail
