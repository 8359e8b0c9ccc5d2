/*
 * Formats local calendar times as GBK log stamps and converts them to and from a millisecond count
 * on a civil timeline with no time zone. civilMilliseconds and civilTime rest on the two helpers,
 * which count proleptic Gregorian days from 1970-01-01 in 400-year eras of 146097 days.
 */
#include "text/timestamp.h"

#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::text {
namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March so the leap day falls at the end of a year. For 1970-01-01, y
    // becomes 1969, giving era 4, yoe 369, doy 306 and doe 135080. Then 4*146097 + 135080 - 719468
    // gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Floors the era for negative day counts, where plain division would round toward zero.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

}  // namespace

std::string logTimeStamp(const std::tm& t) {
    static const std::string y = gbk("年"), mo = gbk("月"), d = gbk("日"), h = gbk("时"),
                             mi = gbk("分"), s = gbk("秒");
    std::string out = dec(t.tm_year + 1900) + y + dec(t.tm_mon + 1) + mo + dec(t.tm_mday) + d;
    // Zero fields are dropped from the smallest up. For example, 14:30:00 gives "...14时30分", and
    // midnight gives the date alone.
    if (t.tm_sec != 0)
        out += dec(t.tm_hour) + h + dec(t.tm_min) + mi + dec(t.tm_sec) + s;
    else if (t.tm_min != 0)
        out += dec(t.tm_hour) + h + dec(t.tm_min) + mi;
    else if (t.tm_hour != 0)
        out += dec(t.tm_hour) + h;
    return out;
}

std::int64_t civilMilliseconds(const std::tm& t, int millisecond) {
    const std::int64_t days = daysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                                            static_cast<unsigned>(t.tm_mday));
    const std::int64_t seconds = days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
    return seconds * 1000 + millisecond;
}

std::tm civilTime(std::int64_t ms) {
    std::int64_t days = ms / kMillisPerDay;
    std::int64_t inDay = ms % kMillisPerDay;
    // The % result keeps the sign of ms, so -1 ms first gives days 0 and inDay -1. Stepping one
    // day back yields 1969-12-31 23:59:59.
    if (inDay < 0) {
        inDay += kMillisPerDay;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    std::tm t{};
    t.tm_year = static_cast<int>(year - 1900);
    t.tm_mon = static_cast<int>(month) - 1;
    t.tm_mday = static_cast<int>(day);
    const int seconds = static_cast<int>(inDay / 1000);
    t.tm_hour = seconds / 3600;
    t.tm_min = seconds / 60 % 60;
    t.tm_sec = seconds % 60;
    return t;
}

}  // namespace caixing::text
