// The web request engine: one HTTP request per call; the caller waits with a
// time-out (and may stop waiting at once through its abandon flag). The transfer
// runs on the calling thread over connections each thread keeps open between its
// requests (see transfer.h). Two profiles:
//
//   Basic  "http://" addresses (and "https://" ones, verified), time-out 90 s by default, an empty result after a
//          time-out; the copy workers and the single-item fetch use it.
//   Full   http and https, caller-chosen user agent, redirect control, the
//          "RefererNo" marker, GBK conversion of the reply, time-out 60 s by
//          default, always keeps the window thread responsive, and a time-out
//          returns the time-out message as the body.
//
// Texts are GBK bytes. Nothing here throws; a failed request gives an empty
// result. A reply larger than kReplyLimitBytes (32 MiB, transfer_limits.h) is cut
// off as it arrives and fails the same way, with a limit notice. Every request
// that does not opt out sends and keeps the cookies of the process-wide cookie
// store (cookie_store.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace caixing::web {

enum class TextConversion { Raw = 0, Utf8ToGbk = 1, Big5ToGbk = 2 };
enum class Profile { Basic, Full };

// What the caller asks for. Absent texts are empty, numbers 0, flags false.
struct WebRequest {
    std::string url;
    std::string method;          // "GET" (or empty) / "POST"; Basic: any other verb sends nothing
    std::string postText;        // Basic: body of a POST
    std::string postBytes;       // Full: body of a POST
    std::string cookies;         // "a=1; b=2" sent as the Cookie header
    std::string extraHeaders;    // header lines, each ending in CR LF
    std::string proxy;           // "host:port"; blank = direct
    std::string serverUser;      // Basic: credentials for the server when not blank
    std::string serverPassword;
    int timeoutSeconds = 0;      // 0 (or less): 90 s Basic, 60 s Full
    bool pumpMessages = false;   // Basic: process window messages while waiting (Full always does)
    bool wantHeaders = false;    // return the raw response header block
    bool wantCookies = false;    // return the cookies the server set
    bool storeCookies = false;   // Basic: also put them into the cookie store (Full always does)
    bool allowRedirects = true;  // Full: follow redirects
    TextConversion textConversion = TextConversion::Raw;  // Full
    // When this turns true while the caller waits, the caller stops waiting at once
    // and the request is abandoned; the result is then empty (both profiles, no
    // time-out message). Already true at the call: empty result, nothing is sent.
    std::shared_ptr<const std::atomic<bool>> abandon;
};

// body: the reply bytes (Full: converted as asked; after a time-out the time-out
// message). headers: the raw header block of the final response (status line and
// header lines, each ending in CR LF, then an empty line), only with wantHeaders.
// A block of 2,048 bytes or more cannot be read: headers and received cookies stay
// empty then (the body is still returned). receivedCookies: only with wantCookies.
struct WebResponse {
    std::string body;
    std::string headers;
    std::string receivedCookies;
    // A failed transfer: what failed (libcurl's words), and whether it was the
    // server's certificate that could not be verified. Empty / false otherwise.
    std::string error;
    bool certificateFailed = false;
};

// Blocks until the result is known or the time-out has passed. Safe to call from
// any number of threads at once.
WebResponse request(const WebRequest& request, Profile profile);

// The time-out message of the Full profile (GBK).
const std::string& timeoutMessage();

// The time-out in seconds that request() applies to r under profile p.
int effectiveTimeoutSeconds(const WebRequest& r, Profile p);

// Global libcurl set-up, done once; every entry point of this library calls it, so
// calling it is optional (a program's main() may call it before starting threads).
// False when libcurl cannot be initialised (every request then fails).
bool initialize();

// Number of transfers in progress on any thread. A transfer that timed out or
// was abandoned has ended by the time its caller returns.
std::size_t activeTransfers();

}  // namespace caixing::web
