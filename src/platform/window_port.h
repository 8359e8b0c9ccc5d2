// The window thread as a port. Worker threads reach the item list, the run log and
// the window's controls only through run(), which carries a task out on the window
// thread and waits for it. Code that waits on the window thread calls
// processPendingMessages() so the window stays responsive.
//
// The Qt program installs a port backed by its event loop; command-line tools and
// tests install a QueueWindowPort whose owner thread is "the window thread".
#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <thread>

#include "platform/mutex.h"
#include "platform/scoped_port.h"

namespace caixing::platform {

class WindowPort {
public:
    virtual ~WindowPort() = default;
    // Runs task on the window thread and returns when it has run. Inline when the
    // caller is the window thread (so it never deadlocks on itself). An exception
    // that leaves the task is thrown again on the caller's thread.
    virtual void run(const std::function<void()>& task) = 0;
    // Lets pending window messages (queued tasks, input) be processed. Only the
    // window thread calls it; elsewhere it does nothing.
    virtual void processPendingMessages() = 0;
    virtual bool onWindowThread() const = 0;
};

// The process-wide port. Until one is installed, a port that treats every thread
// as the window thread and runs tasks inline is in use (adequate for code that has
// no second thread).
WindowPort& windowPort();
// Installs port (not owned; nullptr restores the inline default). Returns the
// previous one.
WindowPort* setWindowPort(WindowPort* port);

// A port whose window thread is the thread that created it. Other threads' tasks
// wait in a queue until the owner calls processPendingMessages() or waitUntil().
class QueueWindowPort : public WindowPort {
public:
    QueueWindowPort();
    void run(const std::function<void()>& task) override EXCLUDES(mutex_);
    void processPendingMessages() override EXCLUDES(mutex_);
    bool onWindowThread() const override;
    // On the owner thread: process tasks as they come until done() is true (checked
    // after every task and at least every 50 ms).
    void waitUntil(const std::function<bool()>& done) EXCLUDES(mutex_);
    // Wakes a waitUntil() so it re-checks its condition.
    void wake() EXCLUDES(mutex_);
    // Makes the calling thread the window thread from now on.
    void adoptCurrentThread();

private:
    struct Task {
        const std::function<void()>* fn;
        bool done = false;
        std::exception_ptr thrown;
    };
    std::atomic<std::thread::id> owner_;
    Mutex mutex_;
    CondVar queued_;
    CondVar finished_;
    std::deque<Task*> tasks_ GUARDED_BY(mutex_);
    // Runs the first queued task with mutex_ let go meanwhile; false when none.
    bool drainOne() REQUIRES(mutex_);
};

// Installs a window port for the lifetime of a scope.
using ScopedWindowPort = ScopedPort<WindowPort, setWindowPort>;

}  // namespace caixing::platform
