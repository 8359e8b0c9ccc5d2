/*
 * Implements the process-wide window port and a queue-backed port for tools and tests. A task from
 * another thread is queued as a pointer to a record on the caller's stack. The owner thread runs
 * it in drainOne() with the mutex released, then flags it done so run() can return.
 */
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
    // With no port installed, every task runs inline on its caller.
    return p ? *p : static_cast<WindowPort&>(inlinePort);
}

WindowPort* setWindowPort(WindowPort* port) {
    return current.exchange(port, std::memory_order_acq_rel);
}

QueueWindowPort::QueueWindowPort() : owner_(std::this_thread::get_id()) {}

void QueueWindowPort::adoptCurrentThread() { owner_.store(std::this_thread::get_id()); }

bool QueueWindowPort::onWindowThread() const { return std::this_thread::get_id() == owner_.load(); }

void QueueWindowPort::run(const std::function<void()>& task) {
    if (onWindowThread()) {
        task();
        return;
    }
    // The record lives on this stack; it stays valid because this thread waits under the mutex
    // until the owner marks it done.
    Task t{&task, false, {}};
    {
        MutexLock lock(mutex_);
        tasks_.push_back(&t);
        queued_.notifyAll();
        while (!t.done) finished_.wait(mutex_);
    }
    if (t.thrown) std::rethrow_exception(t.thrown);
}

bool QueueWindowPort::drainOne() {
    if (tasks_.empty()) return false;
    Task* t = tasks_.front();
    tasks_.pop_front();
    // Releasing the mutex while the task runs lets other threads queue more tasks, and lets the
    // task itself call run(), which runs inline on the owner thread.
    mutex_.unlock();
    try {
        (*t->fn)();
    } catch (...) {
        t->thrown = std::current_exception();  // rethrown on the caller's thread
    }
    mutex_.lock();
    t->done = true;
    finished_.notifyAll();
    return true;
}

void QueueWindowPort::processPendingMessages() {
    if (!onWindowThread()) return;
    MutexLock lock(mutex_);
    // Only the tasks queued so far: a task that queues more must not starve the caller.
    std::size_t n = tasks_.size();
    while (n-- > 0 && drainOne()) {
    }
}

void QueueWindowPort::wake() {
    MutexLock lock(mutex_);
    queued_.notifyAll();
}

void QueueWindowPort::waitUntil(const std::function<bool()>& done) {
    for (;;) {
        mutex_.lock();
        while (drainOne()) {
            mutex_.unlock();
            if (done()) return;
            mutex_.lock();
        }
        mutex_.unlock();
        if (done()) return;
        mutex_.lock();
        // Woken by a task, by wake(), or after 50 ms; done() is checked again.
        if (tasks_.empty()) queued_.waitFor(mutex_, std::chrono::milliseconds(50));
        mutex_.unlock();
    }
}

}  // namespace caixing::platform
