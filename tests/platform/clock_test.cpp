/*
 * Checks that the system clock's second and millisecond readings agree, and that an installed fake
 * clock drives both readings and every log stamp until it is removed.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/run_log.h"
#include "support/fake_clock.h"
#include "support/log_lines.h"
#include "text/codepage.h"

namespace caixing::platform {
namespace {

using caixing::testing::kFakeStamp;

TEST(Clock, SystemClockReadingsAgree) {
    const std::int64_t s = localEpochSeconds();
    const std::int64_t ms = localEpochMilliseconds();
    EXPECT_GT(s, 1388534400);  // after 2014-01-01 08:00:00
    // The millisecond reading is taken second, so its whole seconds may run at most one ahead of
    // the seconds reading, never behind.
    EXPECT_LE(ms / 1000 - s, 1);
    EXPECT_GE(ms / 1000, s);
}

// Every stamp comes from the installed clock, and the system clock is back once
// the fake one goes.
TEST(Clock, AnInstalledClockDrivesEveryStamp) {
    {
        caixing::testing::InstalledFakeClock fake;
        EXPECT_EQ(text::gbkToUtf8(logTimeStamp()), kFakeStamp);
        EXPECT_EQ(localEpochSeconds(), 1387011907 - 8 * 3600);
        EXPECT_EQ(localEpochMilliseconds(), (1387011907LL - 8 * 3600) * 1000);

        RunLog log;
        log.line(text::gbk(" 开始\r\n"));
        // Moving 52,999 ms leaves the reading 999 ms past a second; one more millisecond reaches a
        // whole minute, and the last expected stamp then has no seconds field.
        fake.clock.advance(std::chrono::milliseconds(52'999));
        EXPECT_EQ(localEpochMilliseconds() % 1000, 999);
        log.line(text::gbk(" 其间\r\n"));
        fake.clock.advance(std::chrono::milliseconds(1));
        log.line(text::gbk(" 结束\r\n"));
        EXPECT_EQ(caixing::testing::logLines(log.text()),
                  (std::vector<std::string>{std::string(kFakeStamp) + " 开始", "2013年12月14日9时5分59秒 其间",
                                            "2013年12月14日9时6分 结束"}));
    }
    EXPECT_GT(localEpochSeconds(), 1388534400);
}

}  // namespace
}  // namespace caixing::platform
