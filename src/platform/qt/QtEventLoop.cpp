#include "platform/qt/QtEventLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <limits>

namespace qxr {

QtEventLoop::QtEventLoop() {
    m_clock.start();
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
}

uint32_t QtEventLoop::TickMs() {
    // Wraps after 49.7 days like the system tick; callers subtract.
    return static_cast<uint32_t>(m_clock.elapsed());
}

void QtEventLoop::ServeEvents(uint32_t maxWaitMs) {
    if (maxWaitMs == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // The timer's own event wakes the dispatcher at the deadline; any other event wakes it sooner.
    // A wait nested in a handler re-arms the same timer; that is harmless, as this pass has already
    // woken up by the time the handler runs and returns once it is done.
    constexpr uint32_t kMaxTimerMs = static_cast<uint32_t>(std::numeric_limits<int>::max());
    m_deadline.start(static_cast<int>(std::min(maxWaitMs, kMaxTimerMs)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    m_deadline.stop();
}

}  // namespace qxr
