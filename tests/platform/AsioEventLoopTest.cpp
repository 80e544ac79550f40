// Event serving on the Asio loop: a wait ends with the first event or at its deadline, a wake
// from another thread or a signal handler ends it at once, and posted work runs as an event of its
// own, never inside the one running.
#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <chrono>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include "platform/AsioEventLoop.h"

namespace qxr {
namespace {

// Milliseconds since the clock was started.
class Stopwatch {
  public:
    void restart() { m_start = std::chrono::steady_clock::now(); }
    int64_t elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count();
    }

  private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

class AsioEventLoopTest : public ::testing::Test {
  protected:
    // An event that `ms` from now arrives on the loop, as a read or a timer of the port does.
    void EventAfter(int ms, std::function<void()> event) {
        auto timer = std::make_shared<asio::steady_timer>(loop.Context(), std::chrono::milliseconds(ms));
        timer->async_wait([this, timer, event = std::move(event)](const asio::error_code&) { loop.Queue(event); });
    }

    AsioEventLoop loop;
    Stopwatch clock;
};

TEST_F(AsioEventLoopTest, WaitEndsWhenAnEventArrivesBeforeTheDeadline) {
    bool served = false;
    EventAfter(30, [&] { served = true; });
    loop.ServeEvents(5000);
    EXPECT_TRUE(served);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(AsioEventLoopTest, WaitWithoutEventsEndsAtTheDeadline) {
    const uint32_t t0 = loop.TickMs();
    loop.ServeEvents(200);
    EXPECT_GE(clock.elapsed(), 195);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_GE(loop.TickMs() - t0, 195u);
}

TEST_F(AsioEventLoopTest, DeadlineOfAnEarlierWaitDoesNotEndALaterOne) {
    EventAfter(10, [] {});
    loop.ServeEvents(100);  // ends early, with its deadline 90 ms away
    clock.restart();
    loop.ServeEvents(400);
    EXPECT_GE(clock.elapsed(), 390);
}

TEST_F(AsioEventLoopTest, ZeroServesWhatIsPendingWithoutWaiting) {
    bool served = false;
    loop.Post([&] { served = true; });
    loop.ServeEvents(0);
    EXPECT_TRUE(served);
    clock.restart();
    loop.ServeEvents(0);  // nothing pending: returns at once
    EXPECT_LT(clock.elapsed(), 100);
}

TEST_F(AsioEventLoopTest, PostedEventFromAnotherThreadWakesTheWait) {
    bool served = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        loop.Post([&] { served = true; });
    });
    loop.ServeEvents(5000);
    poster.join();
    EXPECT_TRUE(served);
    EXPECT_LT(clock.elapsed(), 2000);
}

AsioEventLoop* g_wokenBySignal = nullptr;

// Wake is what a Ctrl-C handler calls: it must end the sleep from a signal handler as well as from
// another thread, and a wake that came while nobody slept must not cost the next wait its sleep.
TEST_F(AsioEventLoopTest, WakeEndsTheWaitFromAnotherThreadAndFromASignalHandler) {
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        loop.Wake();
    });
    loop.ServeEvents(5000);
    waker.join();
    EXPECT_LT(clock.elapsed(), 2000);

#ifndef _WIN32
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
#endif

    // The wake-ups are used up: a later wait sleeps to its deadline.
    loop.ServeEvents(0);
    clock.restart();
    loop.ServeEvents(300);
    EXPECT_GE(clock.elapsed(), 290);
}

// A handler that posts work, or serves events itself, never has that work run inside it before
// it asked; what was posted runs in order, each as an event of its own.
TEST_F(AsioEventLoopTest, PostedWorkRunsAfterTheRunningEventInOrder) {
    std::vector<std::string> order;
    loop.Post([&] {
        order.push_back("first begins");
        loop.Post([&] { order.push_back("posted inside"); });
        order.push_back("first ends");
    });
    loop.Post([&] { order.push_back("second"); });
    while (order.size() < 4 && clock.elapsed() < 2000) loop.ServeEvents(100);
    EXPECT_EQ(order, (std::vector<std::string>{"first begins", "first ends", "second", "posted inside"}));
}

// The nested waits of the engine: an event that waits for the next one inside itself gets it.
TEST_F(AsioEventLoopTest, AnEventThatServesEventsGetsTheNextOneInsideIt) {
    bool inner = false;
    bool innerSeenInside = false;
    EventAfter(10, [&] {
        EventAfter(20, [&] { inner = true; });
        while (!inner && clock.elapsed() < 2000) loop.ServeEvents(1000);
        innerSeenInside = inner;
    });
    while (!inner && clock.elapsed() < 2000) loop.ServeEvents(1000);
    EXPECT_TRUE(innerSeenInside);
}

}  // namespace
}  // namespace qxr
