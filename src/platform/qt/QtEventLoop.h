#pragma once
// Tick and event serving on the Qt event loop. A wait sleeps in the event dispatcher until an event
// or its deadline arrives, so a long wait for the device costs no CPU.
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>

#include "platform/EventLoop.h"

namespace qxr {

class QtEventLoop : public EventLoop {
  public:
    QtEventLoop();

    uint32_t TickMs() override;
    void ServeEvents(uint32_t maxWaitMs) override;

  private:
    QElapsedTimer m_clock;
    QTimer m_deadline;  // one timer, re-armed per wait, so no deadline outlives its wait
};

}  // namespace qxr
