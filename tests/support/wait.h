// Waiting for a condition in tests without Qt (Qt tests use QTest::qWaitFor,
// which processes events while it waits). The limit only keeps a broken build
// from hanging; tests assert nothing about time.
#pragma once

#include <chrono>
#include <functional>

namespace caixing::testing {

// Checks done() every few milliseconds until it holds or limit has passed;
// returns done()'s last answer.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace caixing::testing
