/*
 * Checks on Linux that pinToFirstCpu narrows the whole process, including a thread started before
 * the call, to the lowest processor it was allowed to use.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace caixing::platform {
namespace {

#ifdef __linux__
TEST(Process, PinToFirstCpuCoversThreadsThatAlreadyRun) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    // first is the lowest processor in the original mask, the one pinning must keep.
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;

    std::mutex mutex;
    std::condition_variable cv;
    bool pinned = false;
    cpu_set_t seenByThread;
    CPU_ZERO(&seenByThread);
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        // The worker reads its affinity only after the pin, so its reading shows whether threads
        // that were already running were moved too.
        cv.wait(lock, [&] { return pinned; });
        sched_getaffinity(0, sizeof seenByThread, &seenByThread);
    });

    pinToFirstCpu();
    {
        std::lock_guard lock(mutex);
        pinned = true;
    }
    cv.notify_one();
    worker.join();

    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_EQ(CPU_COUNT(&after), 1);
    EXPECT_TRUE(CPU_ISSET(first, &after));
    EXPECT_TRUE(CPU_EQUAL(&seenByThread, &after));

    sched_setaffinity(0, sizeof before, &before);  // leave the other tests their processors
}
#endif

}  // namespace
}  // namespace caixing::platform
