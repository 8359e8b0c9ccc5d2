#include "text/timestamp.h"

#include "text/codepage.h"

#include <chrono>
#include <cstdio>

namespace caixing::text {
namespace {

std::tm localNow(std::int64_t* millis = nullptr) {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    if (millis) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
        *millis = ms.count() % 1000;
        if (*millis < 0) *millis += 1000;
    }
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t localSeconds(const std::tm& tm) {
    std::int64_t days = daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                      static_cast<unsigned>(tm.tm_mday));
    return days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec - 8 * 3600;
}

}  // namespace

std::string logTimeStamp(const std::tm& t) {
    static const std::string y = gbk("年"), mo = gbk("月"), d = gbk("日"), h = gbk("时"),
                             mi = gbk("分"), s = gbk("秒");
    std::string out = std::to_string(t.tm_year + 1900) + y + std::to_string(t.tm_mon + 1) + mo +
                      std::to_string(t.tm_mday) + d;
    if (t.tm_sec != 0)
        out += std::to_string(t.tm_hour) + h + std::to_string(t.tm_min) + mi +
               std::to_string(t.tm_sec) + s;
    else if (t.tm_min != 0)
        out += std::to_string(t.tm_hour) + h + std::to_string(t.tm_min) + mi;
    else if (t.tm_hour != 0)
        out += std::to_string(t.tm_hour) + h;
    return out;
}

std::string logTimeStamp() { return logTimeStamp(localNow()); }

std::int64_t localEpochSeconds() { return localSeconds(localNow()); }

std::int64_t localEpochMilliseconds() {
    std::int64_t ms = 0;
    std::tm tm = localNow(&ms);
    return localSeconds(tm) * 1000 + ms;
}

}  // namespace caixing::text
