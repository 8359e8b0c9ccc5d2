// The plain fetch used for pictures: an HTTP GET of an address as given, without
// cookies and without extra header lines, redirects followed. The result is the
// response body whatever the status code, or empty bytes when no complete
// response arrives (no connection, a broken or truncated transfer, a time-out,
// abandonment).
//
// A dead host cannot hang the caller: connecting may take at most
// connectTimeoutMs and the transfer is given up when no byte arrives for
// idleTimeoutMs (both 60 s by default). Neither can an endless or a slow stream:
// a fetch is cut off past maxBytes or after maxSeconds in all (64 MiB and
// 10 minutes by default, see transfer_limits.h), with a notice to the limit
// notice receiver.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "web/transfer_limits.h"

namespace caixing::web {

struct PlainFetchLimits {
    long connectTimeoutMs = 60000;
    long idleTimeoutMs = 60000;
    std::size_t maxBytes = kPictureLimitBytes;
    int maxSeconds = kPlainFetchLimitSeconds;
};

// abandon: when it turns true the caller stops waiting at once and gets empty bytes.
std::string plainFetch(std::string_view url, std::shared_ptr<const std::atomic<bool>> abandon = {});
std::string plainFetch(std::string_view url, const PlainFetchLimits& limits,
                       std::shared_ptr<const std::atomic<bool>> abandon = {});

}  // namespace caixing::web
