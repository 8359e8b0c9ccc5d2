// A mutex, its scoped lock and a condition variable that clang's thread-safety
// analysis understands (std::mutex carries no annotations in libstdc++). Same
// cost and semantics as std::mutex / std::lock_guard / std::condition_variable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

namespace caixing::platform {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

private:
    friend class CondVar;
    std::mutex mutex_;
};

// Holds a Mutex for its scope; unlock() gives it back early.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() {
        if (held_) mutex_.unlock();
    }
    void unlock() RELEASE() {
        held_ = false;
        mutex_.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
    bool held_ = true;
};

// A condition variable waited on with a held Mutex. Wait in a loop that checks
// the condition (wake-ups may be spurious), so the analysis sees the guarded
// reads under the mutex:
//     MutexLock lock(mutex_);
//     while (!ready_) changed_.wait(mutex_);
class CondVar {
public:
    // Gives mutex back while waiting; it is held again on return.
    void wait(Mutex& mutex) REQUIRES(mutex) {
        std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
        condition_.wait(lock);
        lock.release();
    }
    // As wait(), returning after timeout at the latest.
    template <class Rep, class Period>
    void waitFor(Mutex& mutex, std::chrono::duration<Rep, Period> timeout) REQUIRES(mutex) {
        std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
        condition_.wait_for(lock, timeout);
        lock.release();
    }
    void notifyAll() { condition_.notify_all(); }

private:
    std::condition_variable condition_;
};

}  // namespace caixing::platform
