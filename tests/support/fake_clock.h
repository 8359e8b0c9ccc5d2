// A clock that stands still until a test moves it, installed in place of the
// system clock (platform::ScopedClock). Every log stamp and every time in a file
// name then comes from it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace caixing::testing {

// The calendar time year-month-day hour:minute:second as std::tm fields (years
// counted from 1900, months from 0).
std::tm civilTime(int year, int month, int day, int hour, int minute, int second);

class FakeClock : public platform::Clock {
public:
    // 2013-12-14 09:05:07.000 local time: the stamp of log lines is then
    // kFakeStamp (support/log_lines.h).
    FakeClock();
    FakeClock(int year, int month, int day, int hour, int minute, int second);

    std::int64_t localMilliseconds() const override { return now_.load(); }
    void advance(std::chrono::milliseconds by) { now_ += by.count(); }
    // Moves on by the time at once and notes the wait.
    void sleepFor(std::chrono::milliseconds duration) override {
        advance(duration);
        std::lock_guard<std::mutex> lock(sleptMutex_);
        slept_.push_back(duration);
    }
    // Every wait of sleepFor so far, in order.
    std::vector<std::chrono::milliseconds> slept() const {
        std::lock_guard<std::mutex> lock(sleptMutex_);
        return slept_;
    }

private:
    mutable std::mutex sleptMutex_;
    std::vector<std::chrono::milliseconds> slept_;
    std::atomic<std::int64_t> now_;
};

// A FakeClock at its default time, installed for the lifetime of the object.
class InstalledFakeClock {
public:
    FakeClock clock;

private:
    platform::ScopedClock installed_{&clock};
};

}  // namespace caixing::testing
