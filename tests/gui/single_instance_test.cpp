// One program per user and data folder: a later start hands over to the first.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <chrono>
#include <future>

#include "app/single_instance.h"
#include "gui_support.h"
#include "support/temp_folder.h"

namespace caixing::app {
namespace {

using Claim = SingleInstance::Claim;
using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { gui_test::ensureApplication(); }
    testing::TempFolder folder;
    const QString lock = QString::fromStdString(folder.file("data/caixing.lock"));
    const QString socket = QString::fromStdString(folder.file("caixing.socket"));
};

TEST_F(SingleInstanceTest, ALaterStartHandsOverAndTheFirstComesForward) {
    // What a killed first program leaves at the socket's place.
    QFile stale(socket);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    auto first = std::make_unique<SingleInstance>(lock, socket);
    int raised = 0;
    first->setRaiseHandler([&raised] { ++raised; });
    ASSERT_EQ(first->claim(), Claim::First);

    // The later start blocks until it has its answer, so it runs beside the
    // first's event loop.
    std::future<Claim> second = std::async(std::launch::async, [this] { return SingleInstance(lock, socket).claim(); });
    ASSERT_TRUE(QTest::qWaitFor([&second] { return second.wait_for(0s) == std::future_status::ready; }, 20000));
    EXPECT_EQ(second.get(), Claim::HandedOver);
    EXPECT_EQ(raised, 1);

    // Once the first has gone, the next start is the first again.
    first.reset();
    EXPECT_EQ(SingleInstance(lock, socket).claim(), Claim::First);
}

TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerIsReported) {
    SingleInstance first(lock, socket);
    ASSERT_EQ(first.claim(), Claim::First);
    // The first's thread is this one, busy with the second's claim: it cannot answer.
    EXPECT_EQ(SingleInstance(lock, socket).claim(200ms), Claim::NoAnswer);
}

}  // namespace
}  // namespace caixing::app
