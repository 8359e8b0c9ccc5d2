#include "text/timestamp.h"

#include "text/codepage.h"

#include <gtest/gtest.h>

namespace caixing::text {
namespace {

std::tm at(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

TEST(TimeStamp, LogStampDropsTrailingZeroUnits) {
    struct Case {
        std::tm t;
        const char* want;
    } cases[] = {
        {at(2013, 12, 14, 9, 5, 7), "2013年12月14日9时5分7秒"},
        {at(2013, 12, 14, 9, 0, 7), "2013年12月14日9时0分7秒"},
        {at(2013, 12, 14, 9, 5, 0), "2013年12月14日9时5分"},
        {at(2013, 12, 14, 9, 0, 0), "2013年12月14日9时"},
        {at(2013, 1, 2, 0, 0, 0), "2013年1月2日"},
        {at(2013, 1, 2, 0, 3, 0), "2013年1月2日0时3分"},
    };
    for (const auto& c : cases) EXPECT_EQ(gbkToUtf8(logTimeStamp(c.t)), c.want);
}

TEST(TimeStamp, LocalEpochIsConsistent) {
    std::int64_t s = localEpochSeconds();
    std::int64_t ms = localEpochMilliseconds();
    EXPECT_GT(s, 1388534400);  // after 2014-01-01 08:00:00
    EXPECT_LE(ms / 1000 - s, 1);
    EXPECT_GE(ms / 1000, s);
}

}  // namespace
}  // namespace caixing::text
