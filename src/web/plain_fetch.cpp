#include "web/plain_fetch.h"

#include "web/request_rules.h"
#include "web/request_thread.h"
#include "web/web_request.h"

namespace caixing::web {

std::string plainFetch(std::string_view url, std::shared_ptr<const std::atomic<bool>> abandon) {
    return plainFetch(url, PlainFetchLimits{}, std::move(abandon));
}

std::string plainFetch(std::string_view url, const PlainFetchLimits& limits,
                       std::shared_ptr<const std::atomic<bool>> abandon) {
    initialize();
    if (abandon && abandon->load()) return {};
    auto slot = std::make_shared<detail::RequestSlot>();
    slot->plan.url = std::string(url);
    slot->plan.userAgent = detail::basicUserAgent();
    slot->plan.connectTimeoutMs = limits.connectTimeoutMs;
    slot->plan.idleTimeoutMs = limits.idleTimeoutMs;
    if (detail::runOnThread(slot, 0, false, abandon.get()) != detail::Outcome::Finished) return {};
    // A broken transfer is no picture: only a complete response counts.
    return slot->result.ok ? std::move(slot->result.body) : std::string();
}

}  // namespace caixing::web
