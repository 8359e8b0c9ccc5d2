/*
 * Checks the window port that runs tasks on a window thread. With no port installed, windowPort()
 * runs each task inline. A QueueWindowPort installed through ScopedWindowPort makes tasks from
 * worker threads wait until the thread that created it runs them while pumping in waitUntil.
 * Workers call wake after their last task so that the owner rechecks its condition.
 */
#include "platform/window_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace caixing::platform {
namespace {

TEST(WindowPort, DefaultRunsInline) {
    int ran = 0;
    windowPort().run([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(windowPort().onWindowThread());
}

TEST(WindowPort, WorkersTasksRunOnTheOwnerThread) {
    QueueWindowPort port;
    ScopedWindowPort scope(&port);
    const auto owner = std::this_thread::get_id();
    std::atomic<int> finished{0};
    std::vector<std::thread::id> seen;
    std::vector<std::thread> workers;
    for (int i = 0; i < 5; ++i)
        workers.emplace_back([&] {
            for (int k = 0; k < 20; ++k)
                windowPort().run([&] { seen.push_back(std::this_thread::get_id()); });
            ++finished;
            port.wake();
        });
    // waitUntil keeps running queued tasks until the predicate holds; the final wake makes it
    // recheck after the last count.
    port.waitUntil([&] { return finished == 5; });
    for (auto& w : workers) w.join();
    ASSERT_EQ(seen.size(), 100u);  // unsynchronised vector: only the owner touched it
    for (auto id : seen) EXPECT_EQ(id, owner);
}

TEST(WindowPort, RunFromOwnerIsInlineAndPumpOffOwnerDoesNothing) {
    QueueWindowPort port;
    int ran = 0;
    port.run([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    // Pumping from a thread that is not the owner must return without running anything; the test
    // only checks that it returns.
    std::thread other([&] { port.processPendingMessages(); });
    other.join();
}

// A task that throws on the window thread throws in the worker that asked for
// it; the window thread goes on serving.
TEST(WindowPort, ATaskThatThrowsThrowsInTheCaller) {
    QueueWindowPort port;
    ScopedWindowPort scope(&port);
    std::atomic<bool> done{false};
    std::string caught;
    std::thread worker([&] {
        try {
            // The exception thrown on the owner thread comes back out of this worker's run call.
            windowPort().run([] { throw std::out_of_range("row 7"); });
        } catch (const std::out_of_range& e) {
            caught = e.what();
        }
        // A second run after the throw shows the owner thread still serves tasks.
        windowPort().run([] {});
        done = true;
        port.wake();
    });
    port.waitUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(caught, "row 7");
}

}  // namespace
}  // namespace caixing::platform
