#include "web/plain_fetch.h"

#include "web/request_rules.h"
#include "web/transfer.h"
#include "web/web_request.h"

namespace caixing::web {

std::string plainFetch(std::string_view url, std::shared_ptr<const std::atomic<bool>> abandon) {
    return plainFetch(url, PlainFetchLimits{}, std::move(abandon));
}

std::string plainFetch(std::string_view url, const PlainFetchLimits& limits,
                       std::shared_ptr<const std::atomic<bool>> abandon) {
    initialize();
    if (abandon && abandon->load()) return {};
    detail::TransferPlan plan;
    plan.url = std::string(url);
    plan.userAgent = detail::basicUserAgent();
    plan.connectTimeoutMs = limits.connectTimeoutMs;
    plan.idleTimeoutMs = limits.idleTimeoutMs;
    detail::TransferWait wait;
    wait.abandon = abandon.get();
    detail::TransferResult t;
    if (detail::runTransfer(plan, wait, t) != detail::Outcome::Finished) return {};
    // A broken transfer is no picture: only a complete response counts.
    return t.ok ? std::move(t.body) : std::string();
}

}  // namespace caixing::web
