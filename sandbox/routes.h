// The sandbox's replies: one handler per host (README.md, "Hosts and paths"),
// chosen through a table from the request's Host name to its handler.
#pragma once

#include <atomic>
#include <mutex>

#include "catalogue.h"
#include "options.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace caixing::sandbox {

// The state of the defences (options checkAfter, throttleAfter, loginAfter),
// shared by every request.
struct DefenceState {
    std::mutex mutex;
    int sinceCheck = 0;         // listing pages let through since the last check
    bool checkPending = false;  // listing pages go to the check until "验证"
    int served = 0;             // listing pages let through in all
    int throttled = 0;          // "too many requests" answers given
    bool loggedIn = false;      // the login page was passed
};

// What the handlers read; the server owns all of it and outlives every request.
struct RouteContext {
    const SandboxOptions& options;
    const Catalogue& catalogue;
    const std::atomic<bool>& stopping;  // cuts the sandbox's own delays short
    DefenceState& defences;
};

// Answers one request on any host: waits the configured latency, serves
// "/hello" on every host, and hands anything else to the handler of the
// request's Host (a 404 page for a host the sandbox does not serve).
void answer(const RouteContext& context, const httplib::Request& req, httplib::Response& res);

}  // namespace caixing::sandbox
