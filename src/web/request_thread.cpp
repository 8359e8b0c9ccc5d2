#include "web/request_thread.h"

#include <algorithm>
#include <thread>

#include "platform/window_port.h"
#include "web/web_request.h"

namespace caixing::web {
namespace {
std::atomic<std::size_t> runningThreads{0};
}  // namespace

std::size_t activeTransfers() { return runningThreads.load(); }

namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

void work(RequestSlot& s) {
    TransferResult t = runTransfer(s.spec, &s.abort);
    if (!t.aborted && s.finish) s.finish(t);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.result = std::move(t);
    s.finished = true;
    s.finishedAt = Clock::now();
    s.ended.notify_all();
}

Outcome waitFor(RequestSlot& s, int timeoutSeconds, bool pump, const std::atomic<bool>* abandon) {
    const bool limited = timeoutSeconds > 0;
    const auto deadline = Clock::now() + std::chrono::seconds(limited ? timeoutSeconds : 0);
    constexpr auto slice = std::chrono::milliseconds(10);
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        if (pump) {
            lock.unlock();
            platform::windowPort().processPendingMessages();
            lock.lock();
        }
        if (s.finished) return !limited || s.finishedAt < deadline ? Outcome::Finished : Outcome::TimedOut;
        if (abandon && abandon->load()) return Outcome::Abandoned;
        auto now = Clock::now();
        if (limited && now >= deadline) return Outcome::TimedOut;
        if (pump || abandon || !limited) {
            s.ended.wait_for(lock, limited ? std::min<Clock::duration>(deadline - now, slice) : slice);
        } else {
            s.ended.wait_until(lock, deadline);
        }
    }
}

}  // namespace

Outcome runOnThread(const std::shared_ptr<RequestSlot>& slot, int timeoutSeconds, bool pump,
                    const std::atomic<bool>* abandon) {
    std::thread worker;
    runningThreads.fetch_add(1);
    try {
        worker = std::thread([slot] {
            work(*slot);
            runningThreads.fetch_sub(1);
        });
    } catch (...) {
        runningThreads.fetch_sub(1);
        return Outcome::NoThread;
    }
    Outcome outcome = waitFor(*slot, timeoutSeconds, pump, abandon);
    if (outcome == Outcome::Finished) {
        worker.join();
    } else {
        slot->abort.store(true);
        worker.detach();
    }
    return outcome;
}

}  // namespace detail
}  // namespace caixing::web
