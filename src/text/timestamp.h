// Time stamps as texts, and the calendar arithmetic under them. Nothing here reads
// a clock: the current time comes from platform::currentClock() (platform/clock.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace caixing::text {

// The log time stamp of a local time, in GBK: "%d年%d月%d日" followed by
// "%d时%d分%d秒" when the seconds are not 0, else "%d时%d分" when the minutes are
// not 0, else "%d时" when the hour is not 0, else nothing.
std::string logTimeStamp(const std::tm& local);

// A local calendar time counted as milliseconds from 1970-01-01 00:00:00 of the
// same calendar (no time zone involved), and back. tm_wday, tm_yday and tm_isdst
// are ignored one way and left 0 the other way.
std::int64_t civilMilliseconds(const std::tm& local, int millisecond = 0);
std::tm civilTime(std::int64_t civilMilliseconds);

}  // namespace caixing::text
