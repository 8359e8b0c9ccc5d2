/*
 * Builds a one-shot transfer plan from the address and limits, runs it through runTransfer and
 * turns its outcome into bytes or empty text. The first overload only supplies default limits to
 * the second, which reports a time-out or an oversized body to noticeLimit before deciding what to
 * return.
 */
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
    // A flag that is already raised returns empty before any plan is built or transfer started.
    if (abandon && abandon->load()) return {};
    detail::TransferPlan plan;
    plan.url = std::string(url);
    plan.userAgent = detail::basicUserAgent();
    plan.connectTimeoutMs = limits.connectTimeoutMs;
    plan.idleTimeoutMs = limits.idleTimeoutMs;
    plan.maxBytes = limits.maxBytes;
    detail::TransferWait wait;
    // Only the raw pointer goes on; the shared_ptr parameter keeps the flag alive until
    // runTransfer returns.
    wait.abandon = abandon.get();
    wait.timeoutSeconds = limits.maxSeconds;
    detail::TransferResult t;
    const detail::Outcome outcome = detail::runTransfer(plan, wait, t);
    if (outcome == detail::Outcome::TimedOut) detail::noticeLimit(url, LimitKind::Time, limits.maxSeconds);
    // A body cut at maxBytes still ends as Finished, so the size notice depends on tooLarge, not
    // on the outcome.
    if (outcome == detail::Outcome::Finished && t.tooLarge)
        detail::noticeLimit(url, LimitKind::Size, static_cast<long long>(limits.maxBytes));
    // Every outcome other than Finished, such as a time-out or abandonment, yields empty bytes.
    if (outcome != detail::Outcome::Finished) return {};
    // A broken transfer is no picture: only a complete response counts.
    return t.ok ? std::move(t.body) : std::string();
}

}  // namespace caixing::web
