#pragma once
// The window's thread in the end-to-end tests: the core's loop, for a port whose engine the window
// runs in place, and Qt's events (the window's timers, what the engine's thread sends back) served
// in turn. So a timer a test sets still fires inside an engine's wait on this thread, and a test
// that waits serves both.
#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/AsioEventLoop.h"

namespace qxr::test {

class WindowThreadLoop : public EventLoop {
  public:
    // Where the in-place port's I/O lives.
    AsioEventLoop& Core() { return m_core; }

    uint32_t TickMs() override { return m_core.TickMs(); }
    void ServeEvents(uint32_t maxWaitMs) override {
        // The core's slice ends at its first event; Qt's events wait at most one slice.
        m_core.ServeEvents(std::min(maxWaitMs, kQtSliceMs));
        QCoreApplication::processEvents();
    }
    void Wake() override { m_core.Wake(); }
    void Post(std::function<void()> work) override { m_core.Post(std::move(work)); }

  private:
    static constexpr uint32_t kQtSliceMs = 5;
    AsioEventLoop m_core;
};

}  // namespace qxr::test
