/*
 * Tracks how far a long operation has got and renders it as status text. ProgressModel keeps
 * counts and recent finish times under one mutex: finished() feeds both, the set* calls overwrite
 * counts only, and snapshot() derives the rate and time left for the instant it is given.
 * UpdateThrottle limits view refreshes through one atomic.
 */
#include "platform/progress.h"

#include <cmath>
#include <cstdio>

#include "platform/clock.h"
#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::platform {

using text::dec;
using text::gbk;

ProgressTime progressNow() {
    return ProgressTime(std::chrono::duration_cast<ProgressClock::duration>(
        std::chrono::milliseconds(currentClock().steadyMilliseconds())));
}

void ProgressModel::start(int total, ProgressTime now) {
    MutexLock lock(mutex_);
    start_ = now;
    done_ = 0;
    total_ = total;
    failed_ = 0;
    added_ = 0;
    recent_.clear();
}

void ProgressModel::setTotal(int total) {
    MutexLock lock(mutex_);
    total_ = total;
}

void ProgressModel::finished(bool succeeded, ProgressTime now) {
    MutexLock lock(mutex_);
    ++done_;
    if (!succeeded) ++failed_;
    // Pruning runs against this call's now, so finish times must arrive oldest first; entries more
    // than kWindow older than now are dropped from the front.
    recent_.push_back(now);
    while (!recent_.empty() && now - recent_.front() > kWindow) recent_.pop_front();
}

void ProgressModel::setDone(int done) {
    MutexLock lock(mutex_);
    done_ = done;
}

void ProgressModel::setFailed(int failed) {
    MutexLock lock(mutex_);
    failed_ = failed;
}

void ProgressModel::addAdded(int items) {
    MutexLock lock(mutex_);
    added_ += items;
}

ProgressSnapshot ProgressModel::snapshot(ProgressTime now) const {
    MutexLock lock(mutex_);
    ProgressSnapshot s;
    s.done = done_;
    s.total = total_;
    s.failed = failed_;
    s.added = added_;
    if (done_ == 0) return s;

    // The window reaches back kWindow, or to the start when that is nearer.
    const auto sinceStart = now - start_;
    const auto span = sinceStart < kWindow ? sinceStart : ProgressClock::duration(kWindow);
    const double seconds = std::chrono::duration<double>(span).count();
    if (seconds < 1.0) return s;
    int inWindow = 0;
    // Counts finish times from the newest back while they fall inside span; recent_ may still hold
    // older entries, since only finished() prunes it.
    for (auto it = recent_.rbegin(); it != recent_.rend() && now - *it <= span; ++it) ++inWindow;
    const double perSecond = inWindow / seconds;
    s.perMinute = perSecond * 60.0;
    if (done_ >= kUnitsBeforeEstimate && perSecond > 0.0) {
        const int left = total_ > done_ ? total_ - done_ : 0;
        // Example: started 30 s ago with 15 finishes since, span is 30 s, so 0.5 a second and 30 a
        // minute; with total 100 and done 15, the 85 left give 170 seconds.
        s.secondsLeft = static_cast<int>(std::lround(left / perSecond));
    }
    return s;
}

bool UpdateThrottle::take(ProgressTime now) {
    const std::int64_t t =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const std::int64_t gap = std::chrono::duration_cast<std::chrono::nanoseconds>(interval_).count();
    std::int64_t last = last_.load();
    // A failed compare_exchange reloads last and the gap is tested again. With 100 ms and last at
    // 1.00 s, a call at 1.05 s gets false and one at 1.10 s gets true.
    while (last == kNever || t - last >= gap) {
        if (last_.compare_exchange_weak(last, t)) return true;
    }
    return false;
}

std::string clockText(int seconds) {
    // Negative input shows as zero; 125 gives "02:05" and 3725 gives "1:02:05".
    if (seconds < 0) seconds = 0;
    char buf[32];
    if (seconds >= 3600)
        std::snprintf(buf, sizeof buf, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d", seconds / 60, seconds % 60);
    return buf;
}

namespace {

// Below ten a minute one decimal, so a slow run does not read "0".
std::string rateText(double perMinute) {
    char buf[32];
    // Values from 9.95 up would print "10.0" with one decimal, so whole numbers start there: 9.94
    // shows "9.9" and 9.96 shows "10".
    if (perMinute < 9.95)
        std::snprintf(buf, sizeof buf, "%.1f", perMinute);
    else
        std::snprintf(buf, sizeof buf, "%.0f", perMinute);
    return buf;
}

}  // namespace

std::string copyProgressText(const ProgressSnapshot& s) {
    static const std::string kDone = gbk("已完成 "), kFailed = gbk(" · 失败 "),
                             kRate = gbk(" · 每分钟 "), kUnit = gbk(" 个"), kLeft = gbk(" · 剩余约 ");
    std::string out = kDone + dec(s.done) + "/" + dec(s.total) + kFailed + dec(s.failed);
    if (s.perMinute) out += kRate + rateText(*s.perMinute) + kUnit;
    if (s.secondsLeft) out += kLeft + clockText(*s.secondsLeft);
    return out;
}

std::string walkProgressText(const ProgressSnapshot& s) {
    static const std::string kPage = gbk("第 "), kPages = gbk(" 页 · 已添加 "), kItems = gbk(" 个宝贝");
    return kPage + dec(s.done) + "/" + dec(s.total) + kPages + dec(s.added) + kItems;
}

}  // namespace caixing::platform
