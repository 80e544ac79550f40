#pragma once
// Tick and event serving on the Qt event loop. A wait sleeps in the event dispatcher until an event
// or its deadline arrives, so a long wait for the device costs no CPU; Wake ends that sleep at once.
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "platform/EventLoop.h"

class QSocketNotifier;
class QAbstractEventDispatcher;

namespace qxr {

class QtEventLoop : public EventLoop {
  public:
    // Serves the event loop of the thread it is made in.
    QtEventLoop();
    ~QtEventLoop() override;
    QtEventLoop(const QtEventLoop&) = delete;
    QtEventLoop& operator=(const QtEventLoop&) = delete;

    uint32_t TickMs() override;
    void ServeEvents(uint32_t maxWaitMs) override;
    // Safe from any thread and from a signal handler: it writes one byte to a pipe that the loop
    // watches, and nothing else.
    void Wake() override;
    void Post(std::function<void()> work) override;

  private:
    QElapsedTimer m_clock;
    QTimer m_deadline;  // one timer, re-armed per wait, so no deadline outlives its wait
#ifdef Q_OS_WIN
    QAbstractEventDispatcher* m_dispatcher = nullptr;
#else
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::unique_ptr<QSocketNotifier> m_wakeNotifier;
#endif
};

}  // namespace qxr
