#include "platform/progress.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "text/codepage.h"

namespace caixing::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const ProgressTime t0{};  // the fake clock's start

std::string copyText(const ProgressSnapshot& s) { return text::gbkToUtf8(copyProgressText(s)); }

TEST(ProgressModelTest, NothingIsEstimatedBeforeTheFirstItemOrWithinTheFirstSecond) {
    ProgressModel m;
    m.start(20, t0);
    for (auto at : {t0, t0 + seconds(10), t0 + seconds(3600)}) {
        const ProgressSnapshot s = m.snapshot(at);
        EXPECT_EQ(s.done, 0);
        EXPECT_FALSE(s.perMinute);
        EXPECT_FALSE(s.secondsLeft);
        EXPECT_EQ(copyText(s), "已完成 0/20 · 失败 0");
    }
    // One item at once: no time has passed, so no rate either.
    m.finished(true, t0);
    EXPECT_FALSE(m.snapshot(t0 + milliseconds(500)).perMinute);
    // An empty run (total 0) never divides by zero either.
    ProgressModel empty;
    empty.start(0, t0);
    EXPECT_EQ(copyText(empty.snapshot(t0 + seconds(5))), "已完成 0/0 · 失败 0");
}

TEST(ProgressModelTest, RateAndTimeLeftFollowTheItemsAndAppearAfterAFewItems) {
    ProgressModel m;
    m.start(20, t0);
    // One item every 3 seconds: 20 a minute.
    m.finished(true, t0 + seconds(3));
    m.finished(false, t0 + seconds(6));
    ProgressSnapshot s = m.snapshot(t0 + seconds(6));
    ASSERT_TRUE(s.perMinute);
    EXPECT_DOUBLE_EQ(*s.perMinute, 20.0);
    EXPECT_FALSE(s.secondsLeft) << "two items are too few to promise a time";
    for (int i = 3; i <= 10; ++i) m.finished(true, t0 + seconds(3 * i));
    s = m.snapshot(t0 + seconds(30));
    EXPECT_EQ(s.done, 10);
    EXPECT_EQ(s.failed, 1);
    ASSERT_TRUE(s.secondsLeft);
    EXPECT_EQ(*s.secondsLeft, 30);  // 10 left at 1 per 3 s
    EXPECT_EQ(copyText(s), "已完成 10/20 · 失败 1 · 每分钟 20 个 · 剩余约 00:30");
}

TEST(ProgressModelTest, TheRateFollowsTheLastMinuteNotTheWholeRun) {
    ProgressModel m;
    m.start(1000, t0);
    for (int i = 1; i <= 120; ++i) m.finished(true, t0 + milliseconds(500 * i));  // 120 a minute
    EXPECT_DOUBLE_EQ(*m.snapshot(t0 + seconds(60)).perMinute, 120.0);
    // Then the gateway slows down: one item every 10 seconds for two minutes.
    for (int i = 1; i <= 12; ++i) m.finished(true, t0 + seconds(60 + 10 * i));
    const ProgressSnapshot s = m.snapshot(t0 + seconds(185));  // six items in the last minute
    EXPECT_DOUBLE_EQ(*s.perMinute, 6.0);
    EXPECT_EQ(*s.secondsLeft, (1000 - 132) * 10);
    // A stall: nothing for over a minute gives a rate of 0 and no time left.
    const ProgressSnapshot stalled = m.snapshot(t0 + seconds(300));
    EXPECT_DOUBLE_EQ(*stalled.perMinute, 0.0);
    EXPECT_FALSE(stalled.secondsLeft);
    EXPECT_EQ(copyText(stalled), "已完成 132/1000 · 失败 0 · 每分钟 0.0 个");
}

TEST(ProgressModelTest, AWalkCountsPagesAndAddedItems) {
    ProgressModel m;
    m.start(0, t0);
    m.setTotal(3);
    m.setDone(2);
    m.addAdded(40);
    m.addAdded(8);
    EXPECT_EQ(text::gbkToUtf8(walkProgressText(m.snapshot(t0))), "第 2/3 页 · 已添加 48 个宝贝");
}

TEST(ProgressTextTest, ClockAndRateForms) {
    const struct {
        int seconds;
        const char* text;
    } clocks[] = {{-5, "00:00"}, {0, "00:00"}, {59, "00:59"}, {61, "01:01"}, {3599, "59:59"},
                  {3600, "1:00:00"}, {36061, "10:01:01"}};
    for (const auto& c : clocks) EXPECT_EQ(clockText(c.seconds), c.text) << c.seconds;

    ProgressSnapshot s;
    s.done = 1;
    s.total = 2;
    for (auto [rate, shown] : {std::pair{0.44, "0.4"}, {9.94, "9.9"}, {9.96, "10"}, {123.4, "123"}}) {
        s.perMinute = rate;
        EXPECT_EQ(copyText(s), std::string("已完成 1/2 · 失败 0 · 每分钟 ") + shown + " 个") << rate;
    }
}

TEST(UpdateThrottleTest, LetsOneUpdateThroughPerTenthOfASecond) {
    UpdateThrottle throttle;
    EXPECT_TRUE(throttle.take(t0));
    EXPECT_FALSE(throttle.take(t0 + milliseconds(99)));
    EXPECT_TRUE(throttle.take(t0 + milliseconds(100)));
    EXPECT_FALSE(throttle.take(t0 + milliseconds(150)));
    throttle.reset();
    EXPECT_TRUE(throttle.take(t0 + milliseconds(150)));

    // Many threads at the same instant: exactly one gets through.
    UpdateThrottle shared;
    std::atomic<int> through{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 100; ++k)
                if (shared.take(t0 + seconds(1))) ++through;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(through.load(), 1);
}

}  // namespace
}  // namespace caixing::platform
