#pragma once
// Tick and event serving on an Asio io_context, on the thread that serves it (the engine's). Asio's
// handlers (a read that completed, a timer, a wake) only note what happened as an event; the events
// run afterwards, outside every Asio handler, so a handler of ours may wait for the next reply
// inside itself and serve events again. A wait sleeps in the system until something happens or its
// deadline comes, so a long wait for the device costs no CPU.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>

#include "platform/EventLoop.h"
#include "platform/LoopWaker.h"

namespace qxr {

class AsioEventLoop : public EventLoop {
  public:
    using Clock = std::chrono::steady_clock;

    AsioEventLoop();
    ~AsioEventLoop() override;
    AsioEventLoop(const AsioEventLoop&) = delete;
    AsioEventLoop& operator=(const AsioEventLoop&) = delete;

    uint32_t TickMs() override;
    void ServeEvents(uint32_t maxWaitMs) override;
    // Safe from any thread and, on POSIX, from a signal handler.
    void Wake() override;
    // Safe from any thread.
    void Post(std::function<void()> work) override;

    // For the port on this loop: its I/O objects live on this context.
    asio::io_context& Context() { return m_context; }
    // Notes an event from inside an Asio handler of this loop; it runs at the next serving.
    void Queue(std::function<void()> event) { m_events.push_back(std::move(event)); }
    // Lets Asio's handlers run, without serving events, until `done` holds or `deadline` passes;
    // for a port that must see its own writes complete before it goes on. True when `done` held.
    bool RunHandlersUntil(const std::function<bool()>& done, Clock::time_point deadline);

  private:
    void ServeQueuedEvents();

    asio::io_context m_context{1};
    // The context never runs out of work, so a wait sleeps to its deadline rather than returning.
    asio::executor_work_guard<asio::io_context::executor_type> m_keepRunning;
    LoopWaker m_waker;
    bool m_woken = false;
    std::deque<std::function<void()>> m_events;
    const Clock::time_point m_start = Clock::now();
};

}  // namespace qxr
