// Event serving on the Qt loop: a wait ends with the first event or at its deadline.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <pthread.h>
#include <signal.h>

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

QtEventLoop* g_wokenBySignal = nullptr;

// Wake is what a Ctrl-C handler calls: it must end the sleep from a signal handler as well as from
// another thread, and a wake that came while nobody slept must not cost the next wait its sleep.
TEST_F(QtEventLoopTest, WakeEndsTheWaitFromAnotherThreadAndFromASignalHandler) {
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        loop.Wake();
    });
    loop.ServeEvents(5000);
    waker.join();
    EXPECT_LT(clock.elapsed(), 2000);

    g_wokenBySignal = &loop;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = [](int) { g_wokenBySignal->Wake(); };
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    const pthread_t self = pthread_self();
    std::thread signaller([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pthread_kill(self, SIGUSR1);
    });
    clock.restart();
    loop.ServeEvents(5000);
    signaller.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_LT(clock.elapsed(), 2000);

    // The wake-ups are used up: a later wait sleeps to its deadline.
    loop.ServeEvents(0);
    clock.restart();
    loop.ServeEvents(300);
    EXPECT_GE(clock.elapsed(), 290);
}

}  // namespace
}  // namespace qxr
