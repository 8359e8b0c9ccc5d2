// Progress of a long operation (a copy run, a listing walk) and the one-line texts
// that the status bar and the command line show for it.
//
// The model keeps no clock of its own: every call that needs the time is handed
// it, so tests drive it with made-up instants and the program with a steady clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include "platform/mutex.h"
#include <optional>
#include <string>

namespace caixing::platform {

using ProgressClock = std::chrono::steady_clock;
using ProgressTime = ProgressClock::time_point;

// Now, from the clock seam (Clock::steadyMilliseconds), as a progress time.
ProgressTime progressNow();

// What a view shows. For a walk, done and total count pages and added counts the
// items appended to the list so far.
struct ProgressSnapshot {
    int done = 0;
    int total = 0;
    int failed = 0;
    int added = 0;
    // Units per minute over the recent window; nothing until a unit is done and
    // at least a second has passed since the start.
    std::optional<double> perMinute;
    // Seconds until the last unit is done at the recent rate; nothing until a few
    // units are done, or while the rate is zero.
    std::optional<int> secondsLeft;
};

// Counts finished units and derives the rate over a moving window. Every member
// may be called from any thread.
class ProgressModel {
public:
    // The rate is taken over the units finished in the last kWindow (or since the
    // start, when that is shorter).
    static constexpr std::chrono::seconds kWindow{60};
    // Time left is estimated once this many units are done.
    static constexpr int kUnitsBeforeEstimate = 3;

    // Starts over with a total (a walk may learn it later: setTotal).
    void start(int total, ProgressTime now);
    void setTotal(int total);
    // One unit done, failed or not.
    void finished(bool succeeded, ProgressTime now);
    // Sets the done count directly (a walk's page position); not part of the rate.
    void setDone(int done);
    // Sets the failed count directly (the failures a resumed run took over).
    void setFailed(int failed);
    void addAdded(int items);

    ProgressSnapshot snapshot(ProgressTime now) const;

private:
    mutable Mutex mutex_;
    ProgressTime start_ GUARDED_BY(mutex_){};
    int done_ GUARDED_BY(mutex_) = 0;
    int total_ GUARDED_BY(mutex_) = 0;
    int failed_ GUARDED_BY(mutex_) = 0;
    int added_ GUARDED_BY(mutex_) = 0;
    std::deque<ProgressTime> recent_ GUARDED_BY(mutex_);  // finish times within the window, oldest first
};

// Lets one update through per interval (10 a second by default), whichever thread
// asks; the others are dropped. A caller that must show its figures (the last
// update of a run) skips the throttle.
class UpdateThrottle {
public:
    explicit UpdateThrottle(std::chrono::milliseconds interval = std::chrono::milliseconds(100))
        : interval_(interval) {}
    // True when the last update let through lies at least one interval back (or
    // none was); then now becomes the last update.
    bool take(ProgressTime now);
    void reset() { last_.store(kNever); }

private:
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();
    std::chrono::milliseconds interval_;
    std::atomic<std::int64_t> last_{kNever};  // nanoseconds since the clock's epoch
};

// "已完成 n/N · 失败 f · 每分钟 r 个 · 剩余约 mm:ss" (GBK); the rate and the time
// left appear once they are known. Time left of an hour or more shows as h:mm:ss.
std::string copyProgressText(const ProgressSnapshot& s);
// "第 p/P 页 · 已添加 k 个宝贝" (GBK).
std::string walkProgressText(const ProgressSnapshot& s);
// Whole minutes and seconds, "mm:ss", or "h:mm:ss" from an hour on.
std::string clockText(int seconds);

}  // namespace caixing::platform
