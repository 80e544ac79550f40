#include "platform/AsioEventLoop.h"

#include <asio/post.hpp>

namespace qxr {

AsioEventLoop::AsioEventLoop()
    : m_keepRunning(asio::make_work_guard(m_context)), m_waker(m_context, [this] { m_woken = true; }) {}

AsioEventLoop::~AsioEventLoop() {
    m_keepRunning.reset();
    m_events.clear();
}

uint32_t AsioEventLoop::TickMs() {
    // Wraps after 49.7 days like the system tick; callers subtract.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count());
}

void AsioEventLoop::ServeEvents(uint32_t maxWaitMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(maxWaitMs);
    m_woken = false;
    for (;;) {
        m_context.restart();
        m_context.poll();  // what has happened already becomes events
        if (!m_events.empty() || m_woken || Clock::now() >= deadline) break;
        m_context.restart();
        m_context.run_one_until(deadline);
    }
    ServeQueuedEvents();
}

void AsioEventLoop::ServeQueuedEvents() {
    // The events that are there now; those they raise wait for the next serving. Each leaves the
    // queue before it runs: it may serve events itself, and those must come after it.
    for (size_t due = m_events.size(); due > 0 && !m_events.empty(); --due) {
        std::function<void()> event = std::move(m_events.front());
        m_events.pop_front();
        event();
    }
}

bool AsioEventLoop::RunHandlersUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        m_context.restart();
        m_context.run_one_until(deadline);
    }
    return true;
}

void AsioEventLoop::Wake() { m_waker.Wake(); }

void AsioEventLoop::Post(std::function<void()> work) {
    asio::post(m_context, [this, work = std::move(work)]() mutable { Queue(std::move(work)); });
}

}  // namespace qxr
