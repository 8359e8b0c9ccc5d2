/*
 * Builds std::tm values from plain calendar fields and starts FakeClock at that local time, which
 * text::civilMilliseconds turns into milliseconds; the default constructor delegates with fixed
 * fields.
 */
#include "fake_clock.h"

#include "text/timestamp.h"

namespace caixing::testing {

std::tm civilTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

FakeClock::FakeClock() : FakeClock(2013, 12, 14, 9, 5, 7) {}

FakeClock::FakeClock(int year, int month, int day, int hour, int minute, int second)
    : now_(text::civilMilliseconds(civilTime(year, month, day, hour, minute, second))) {}

}  // namespace caixing::testing
