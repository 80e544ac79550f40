#pragma once
// Virtual time for the waits: nothing sleeps, the clock jumps to the next scheduled event or to
// the wait's deadline, so four 5000 ms retries take microseconds.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "platform/EventLoop.h"

namespace qxr::test {

class VirtualEventLoop : public EventLoop {
public:
    explicit VirtualEventLoop(uint32_t startTick = 0) : m_start(startTick) {}

    uint32_t TickMs() override { return static_cast<uint32_t>(m_start + m_now); }

    void ServeEvents(uint32_t maxWaitMs) override {
        ++m_passes;
        if (!HasDue()) {
            auto next = m_events.begin();
            if (next != m_events.end() && next->first.first - m_now <= maxWaitMs)
                m_now = next->first.first;
            else
                m_now += maxWaitMs;
        }
        RunDue();
    }

    void Post(std::function<void()> work) override { Schedule(0, std::move(work)); }

    // Runs `fn` as an event `delayMs` from now (0: at the next serving).
    void Schedule(uint32_t delayMs, std::function<void()> fn) {
        m_events.emplace(std::make_pair(m_now + delayMs, m_seq++), std::move(fn));
    }

    // Lets `ms` of virtual time pass, running every event that falls due.
    void Advance(uint32_t ms) {
        const uint64_t end = m_now + ms;
        while (!m_events.empty() && m_events.begin()->first.first <= end) {
            m_now = std::max(m_now, m_events.begin()->first.first);
            RunDue();
        }
        m_now = end;
    }

    uint64_t Now() const { return m_now; }
    uint64_t Passes() const { return m_passes; }
    bool Idle() const { return m_events.empty(); }

private:
    bool HasDue() const { return !m_events.empty() && m_events.begin()->first.first <= m_now; }
    void RunDue() {
        while (HasDue()) {
            auto node = m_events.extract(m_events.begin());
            node.mapped()();  // may schedule more or serve events nested
        }
    }

    uint32_t m_start;
    uint64_t m_now = 0;
    uint64_t m_seq = 0;
    uint64_t m_passes = 0;
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> m_events;
};

}  // namespace qxr::test
