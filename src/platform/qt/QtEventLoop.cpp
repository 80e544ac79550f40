#include "platform/qt/QtEventLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <limits>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qxr {

QtEventLoop::QtEventLoop() {
    m_clock.start();
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
#ifdef Q_OS_WIN
    // A console's Ctrl-C handler runs on a thread of its own, where the dispatcher's wake-up is safe.
    m_dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
#else
    int fds[2] = {-1, -1};
    if (::pipe(fds) == 0) {
        for (int fd : fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        m_wakeRead = fds[0];
        m_wakeWrite = fds[1];
        m_wakeNotifier = std::make_unique<QSocketNotifier>(m_wakeRead, QSocketNotifier::Read);
        QObject::connect(m_wakeNotifier.get(), &QSocketNotifier::activated, m_wakeNotifier.get(), [this] {
            char drained[64];
            while (::read(m_wakeRead, drained, sizeof drained) > 0) {
            }
        });
    }
#endif
}

QtEventLoop::~QtEventLoop() {
#ifndef Q_OS_WIN
    m_wakeNotifier.reset();
    if (m_wakeRead >= 0) ::close(m_wakeRead);
    if (m_wakeWrite >= 0) ::close(m_wakeWrite);
#endif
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

void QtEventLoop::Post(std::function<void()> work) {
    // The timer lives on the loop's thread; a call queued to it runs there, from the event queue.
    QMetaObject::invokeMethod(&m_deadline, std::move(work), Qt::QueuedConnection);
}

void QtEventLoop::Wake() {
#ifdef Q_OS_WIN
    if (m_dispatcher) m_dispatcher->wakeUp();
#else
    if (m_wakeWrite < 0) return;
    const int saved = errno;  // a signal handler must leave errno as it found it
    const char byte = 1;
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
    errno = saved;
#endif
}

}  // namespace qxr
