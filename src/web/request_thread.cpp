#include "web/request_thread.h"

#include <algorithm>
#include <deque>
#include <thread>

#include "platform/window_port.h"
#include "web/web_request.h"

namespace caixing::web {
namespace {
std::atomic<std::size_t> runningTransfers{0};
}  // namespace

std::size_t activeTransfers() { return runningTransfers.load(); }

namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

void work(RequestSlot& s) {
    TransferResult t = runTransfer(s.spec, &s.abort);
    if (!t.aborted && s.finish) s.finish(t);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.result = std::move(t);
        s.finished = true;
        s.finishedAt = Clock::now();
    }
    // Outside the lock, so the caller does not wake only to wait for it; the
    // worker still holds the slot, so it is alive here.
    s.ended.notify_all();
}

// Request threads. Each runs one transfer at a time; a thread that has finished
// one waits a few seconds for the next before it ends, because a transfer on a
// fresh thread costs markedly more than on a warm one. The pool is never
// destroyed, so its threads never touch freed memory, even at process exit.
class WorkerPool {
public:
    bool submit(std::shared_ptr<RequestSlot> job) {
        runningTransfers.fetch_add(1);
        bool queued = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (idle_ > queue_.size()) {
                queue_.push_back(std::move(job));
                queued = true;
            }
        }
        if (queued) {
            wake_.notify_one();
            return true;
        }
        try {
            std::thread([this, job] { loop(job); }).detach();
            return true;
        } catch (...) {
            runningTransfers.fetch_sub(1);
            return false;
        }
    }

private:
    static constexpr std::size_t kMaxIdle = 16;
    static constexpr auto kLinger = std::chrono::seconds(3);

    void loop(std::shared_ptr<RequestSlot> job) {
        for (;;) {
            work(*job);
            job.reset();  // the caller may hold the slot still, or nobody
            runningTransfers.fetch_sub(1);
            std::unique_lock<std::mutex> lock(mutex_);
            if (idle_ >= kMaxIdle) return;
            ++idle_;
            bool got = wake_.wait_for(lock, kLinger, [this] { return !queue_.empty(); });
            --idle_;
            if (!got) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<RequestSlot>> queue_;
    std::size_t idle_ = 0;
};

WorkerPool& pool() {
    static WorkerPool* p = new WorkerPool();
    return *p;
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
    if (!pool().submit(slot)) return Outcome::NoThread;
    Outcome outcome = waitFor(*slot, timeoutSeconds, pump, abandon);
    // Not finished: the transfer stops at its next progress call and its thread
    // lets go of the slot on its own.
    if (outcome != Outcome::Finished) slot->abort.store(true);
    return outcome;
}

}  // namespace detail
}  // namespace caixing::web
