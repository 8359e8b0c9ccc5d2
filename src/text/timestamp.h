// Time stamps used in log lines, file names and the default package path.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace caixing::text {

// The log time stamp of a local time, in GBK: "%d年%d月%d日" followed by
// "%d时%d分%d秒" when the seconds are not 0, else "%d时%d分" when the minutes are
// not 0, else "%d时" when the hour is not 0, else nothing.
std::string logTimeStamp(const std::tm& local);
// The log time stamp of the current local time.
std::string logTimeStamp();

// Seconds from the local time 1970-01-01 08:00:00 to the current local time
// (the Unix time on a clock set to UTC+8).
std::int64_t localEpochSeconds();
// The same in milliseconds, plus the milliseconds part of the current time.
std::int64_t localEpochMilliseconds();

}  // namespace caixing::text
