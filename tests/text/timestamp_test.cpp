/*
 * Checks the two helpers in text/timestamp.h on broken-down times built by the test clock's
 * civilTime. The first test checks the GBK log stamp, converted to UTF-8 for comparison. The
 * second checks conversion between calendar fields plus milliseconds and a signed millisecond
 * count, in both directions.
 */
#include "text/timestamp.h"

#include "support/fake_clock.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

namespace caixing::text {
namespace {

constexpr auto at = caixing::testing::civilTime;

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
    // Zero units are dropped only from the end: a zero minute before a non-zero second stays, and
    // so does a zero hour before a non-zero minute.
    for (const auto& c : cases) EXPECT_EQ(gbkToUtf8(logTimeStamp(c.t)), c.want);
}

// Calendar days both ways, across month ends, leap days and 1970.
TEST(TimeStamp, CivilMillisecondsRoundTrip) {
    struct Case {
        std::tm t;
        int ms;
        std::int64_t want;
    } cases[] = {
        {at(1970, 1, 1, 0, 0, 0), 0, 0},
        {at(1970, 1, 1, 8, 0, 0), 5, 8 * 3600 * 1000 + 5},
        {at(1969, 12, 31, 23, 59, 59), 999, -1},
        {at(2000, 2, 29, 12, 0, 0), 0, 951825600000},
        {at(2013, 12, 14, 9, 5, 7), 0, 1387011907000},
        {at(2100, 3, 1, 0, 0, 0), 0, 4107542400000},
    };
    for (const auto& c : cases) {
        // The second case is 8 h past zero: 8*3600*1000 + 5 = 28,800,005 ms.
        EXPECT_EQ(civilMilliseconds(c.t, c.ms), c.want);
        const std::tm back = civilTime(c.want);
        EXPECT_EQ(logTimeStamp(back), logTimeStamp(c.t));
        // Converting back must also agree: for -1 the fields read one second before zero, and
        // civilMilliseconds of them gives -1000, so -1000 + 999 = -1. Negative counts therefore
        // round down to the earlier second.
        EXPECT_EQ(civilMilliseconds(back) + c.ms, c.want);
    }
}

}  // namespace
}  // namespace caixing::text
