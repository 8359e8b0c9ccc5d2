// What the web tests share beyond the loopback servers of tests/support: a clean
// cookie store for every test, and a wait for abandoned transfers.
#pragma once

#include <gtest/gtest.h>

#include "support/loopback_server.h"
#include "support/wait.h"
#include "web/cookie_store.h"
#include "web/web_request.h"

namespace caixing::web::testing {

using caixing::testing::closedPort;
using caixing::testing::LoopbackServer;
using caixing::testing::RawServer;

// Waits (bounded) until every abandoned transfer has ended.
inline bool transfersDrained(int seconds = 10) {
    return caixing::testing::waitUntil([] { return activeTransfers() == 0; }, std::chrono::seconds(seconds));
}

// Every web test starts with an empty cookie store that is never written to disk.
class WebTest : public ::testing::Test {
protected:
    void SetUp() override { setCookieFile(""); }
};

}  // namespace caixing::web::testing
