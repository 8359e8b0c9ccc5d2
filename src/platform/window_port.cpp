#include "platform/window_port.h"

#include <atomic>
#include <chrono>
#include <exception>

namespace caixing::platform {
namespace {

class InlinePort : public WindowPort {
public:
    void run(const std::function<void()>& task) override { task(); }
    void processPendingMessages() override {}
    bool onWindowThread() const override { return true; }
};

InlinePort inlinePort;
std::atomic<WindowPort*> current{nullptr};

}  // namespace

WindowPort& windowPort() {
    WindowPort* p = current.load(std::memory_order_acquire);
    return p ? *p : static_cast<WindowPort&>(inlinePort);
}

WindowPort* setWindowPort(WindowPort* port) {
    return current.exchange(port, std::memory_order_acq_rel);
}

QueueWindowPort::QueueWindowPort() : owner_(std::this_thread::get_id()) {}

void QueueWindowPort::adoptCurrentThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    owner_ = std::this_thread::get_id();
}

bool QueueWindowPort::onWindowThread() const { return std::this_thread::get_id() == owner_; }

void QueueWindowPort::run(const std::function<void()>& task) {
    if (onWindowThread()) {
        task();
        return;
    }
    Task t{&task, false, {}};
    std::unique_lock<std::mutex> lock(mutex_);
    tasks_.push_back(&t);
    queued_.notify_all();
    finished_.wait(lock, [&] { return t.done; });
    if (t.thrown) std::rethrow_exception(t.thrown);
}

bool QueueWindowPort::drainOne(std::unique_lock<std::mutex>& lock) {
    if (tasks_.empty()) return false;
    Task* t = tasks_.front();
    tasks_.pop_front();
    lock.unlock();
    try {
        (*t->fn)();
    } catch (...) {
        t->thrown = std::current_exception();  // rethrown on the caller's thread
    }
    lock.lock();
    t->done = true;
    finished_.notify_all();
    return true;
}

void QueueWindowPort::processPendingMessages() {
    if (!onWindowThread()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    // Only the tasks queued so far: a task that queues more must not starve the caller.
    std::size_t n = tasks_.size();
    while (n-- > 0 && drainOne(lock)) {
    }
}

void QueueWindowPort::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.notify_all();
}

void QueueWindowPort::waitUntil(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        while (drainOne(lock)) {
            lock.unlock();
            bool finished = done();
            lock.lock();
            if (finished) return;
        }
        lock.unlock();
        if (done()) return;
        lock.lock();
        queued_.wait_for(lock, std::chrono::milliseconds(50), [&] { return !tasks_.empty(); });
    }
}

}  // namespace caixing::platform
