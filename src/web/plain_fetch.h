// The plain fetch used for pictures: an HTTP GET of an address as given, without
// cookies and without extra header lines, redirects followed. The result is the
// response body whatever the status code, or empty bytes when no complete
// response arrives (no connection, a broken or truncated transfer, a time-out,
// abandonment).
//
// It has no overall time-out, but a dead host cannot hang the caller: connecting
// may take at most connectTimeoutMs and the transfer is given up when no byte
// arrives for idleTimeoutMs (both 60 s by default).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace caixing::web {

struct PlainFetchLimits {
    long connectTimeoutMs = 60000;
    long idleTimeoutMs = 60000;
};

// abandon: when it turns true the caller stops waiting at once and gets empty bytes.
std::string plainFetch(std::string_view url, std::shared_ptr<const std::atomic<bool>> abandon = {});
std::string plainFetch(std::string_view url, const PlainFetchLimits& limits,
                       std::shared_ptr<const std::atomic<bool>> abandon = {});

}  // namespace caixing::web
