// Event serving on the Qt loop: a wait ends with the first event or at its deadline.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <thread>

#include "platform/qt/QtEventLoop.h"

namespace qxr {
namespace {

class QtEventLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QCoreApplication::processEvents();  // start from an empty queue
        clock.start();
    }

    QtEventLoop loop;
    QElapsedTimer clock;
};

TEST_F(QtEventLoopTest, WaitEndsWhenAnEventArrivesBeforeTheDeadline) {
    bool served = false;
    QTimer::singleShot(30, [&] { served = true; });
    loop.ServeEvents(5000);
    EXPECT_TRUE(served);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(QtEventLoopTest, WaitWithoutEventsEndsAtTheDeadline) {
    const uint32_t t0 = loop.TickMs();
    loop.ServeEvents(200);
    EXPECT_GE(clock.elapsed(), 195);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_GE(loop.TickMs() - t0, 195u);
}

TEST_F(QtEventLoopTest, DeadlineOfAnEarlierWaitDoesNotEndALaterOne) {
    QTimer::singleShot(10, [] {});
    loop.ServeEvents(100);  // ends early, with its deadline 90 ms away
    clock.restart();
    loop.ServeEvents(400);
    EXPECT_GE(clock.elapsed(), 390);
}

TEST_F(QtEventLoopTest, ZeroServesWhatIsPendingWithoutWaiting) {
    bool served = false;
    QTimer::singleShot(0, [&] { served = true; });
    loop.ServeEvents(0);
    EXPECT_TRUE(served);
    clock.restart();
    loop.ServeEvents(0);  // nothing pending: returns at once
    EXPECT_LT(clock.elapsed(), 100);
}

TEST_F(QtEventLoopTest, PostedEventFromAnotherThreadWakesTheWait) {
    bool served = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { served = true; }, Qt::QueuedConnection);
    });
    loop.ServeEvents(5000);
    poster.join();
    EXPECT_TRUE(served);
    EXPECT_LT(clock.elapsed(), 2000);
}

}  // namespace
}  // namespace qxr
