/*
 * Supplies the time of day through one process-wide clock pointer, which falls back to a built-in
 * system clock when none is installed. The system clock splits now into whole seconds, converted
 * with the local time zone, plus the milliseconds of the current second. text::civilMilliseconds
 * then counts these on the local calendar. The epoch helpers subtract eight hours from that local
 * count.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

#include "text/timestamp.h"

namespace caixing::platform {
namespace {

constexpr std::int64_t kEightHoursMs = 8 * 3600 * 1000;

class SystemClock : public Clock {
public:
    std::int64_t localMilliseconds() const override {
        const auto now = std::chrono::system_clock::now();
        const std::time_t t = std::chrono::system_clock::to_time_t(now);
        std::int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        // The remainder is negative before 1970: -1 ms gives -1, and this turns it into 999.
        if (ms < 0) ms += 1000;
        std::tm tm{};
#ifdef _WIN32
        localtime_s(&tm, &t);
#else
        localtime_r(&t, &tm);
#endif
        return text::civilMilliseconds(tm, static_cast<int>(ms));
    }
};

SystemClock systemClock;
std::atomic<Clock*> current{nullptr};

// Division rounding toward minus infinity, so times before 1970 stay in order.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

std::int64_t Clock::steadyMilliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t Clock::utcSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Clock& currentClock() {
    Clock* c = current.load(std::memory_order_acquire);
    // No clock installed: the system clock.
    return c ? *c : static_cast<Clock&>(systemClock);
}

Clock* setClock(Clock* clock) { return current.exchange(clock, std::memory_order_acq_rel); }

std::string logTimeStamp() { return text::logTimeStamp(text::civilTime(currentClock().localMilliseconds())); }

// Local calendar milliseconds minus eight hours gives Unix time as seen on a UTC+8 clock.
std::int64_t localEpochMilliseconds() { return currentClock().localMilliseconds() - kEightHoursMs; }

// Floored, so -1 ms gives second -1 rather than 0.
std::int64_t localEpochSeconds() { return floorDiv(localEpochMilliseconds(), 1000); }

}  // namespace caixing::platform
