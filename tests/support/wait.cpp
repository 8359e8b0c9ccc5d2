/*
 * Polls a condition every 2 ms against a steady-clock deadline.
 */
#include "wait.h"

#include <thread>

namespace caixing::testing {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // done() is checked once more at the deadline, so a condition met during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace caixing::testing
