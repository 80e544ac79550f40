#pragma once
// The window's engine on a thread of its own, with its own event loop, as qxr-flash runs one per
// port: the port, its loop and the engine are made, used and destroyed on that thread, so no
// message box, redraw or other handler of the window ever holds a wait on the line. The window
// talks to it only through EngineLink: operations and tasks go over as closures; the engine's
// events and the outcomes come back as queued calls and reach the window's observer in order,
// one after the other. While a box that one of them opened is still open, those that only show the
// engine's state (progress, phase, the reset wait, the port, the wire for the trace) go on at once,
// so the window follows the engine; the rest wait for the box.
#include <QObject>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/window/EngineLink.h"
#include "app/window/LateAnswerFilter.h"
#include "platform/Comm.h"

namespace qxr {

class AsioEventLoop;

class EngineThread : public QObject, public EngineLink {
  public:
    // Made on the engine's thread, on its loop, so the port's I/O belongs to that thread.
    using PortFactory = std::function<std::unique_ptr<Comm>(AsioEventLoop& loop)>;

    explicit EngineThread(PortFactory makePort);
    // Stops what runs, closes the port and ends the thread.
    ~EngineThread() override;

    void Post(Task task) override;
    void SetObserver(EngineObserver* observer) override { m_observer = observer; }
    bool WaitUntilIdle(int limitMs) override;
    void HoldEventsWhile(const std::function<void()>& work) override;
    void DiscardUnsentOutput() override;
    // A task that failed on the engine's thread: its message, on the window's side.
    void SetErrorHandler(std::function<void(const std::string&)> handler) { m_onError = std::move(handler); }

  protected:
    void Dispatch(uint64_t id, Operation operation, Done finish) override;
    void RequestEngineCancel() override;

  private:
    class QueuedObserver;
    // The engine's thread: makes the loop, the port and the engine, tells `ready`, serves the loop
    // until the teardown, then destroys them there.
    void ServeEngine(const PortFactory& makePort, std::promise<void>& ready);
    // On the engine's thread, after what was pushed before.
    void OnEngineThread(std::function<void()> work);
    // On the window's thread, after what the engine reported before.
    void OnWindowThread(std::function<void()> work);
    // On the window's thread as soon as it serves events, even while a box that an earlier event
    // opened holds the rest back: what only shows the engine's state (the bar, the status and port
    // lines, the trace), so the window follows the engine while the box is open.
    void OnWindowThreadNow(std::function<void()> work);

    SerialQueue m_engineQueue;  // used on the engine's thread only
    SerialQueue m_windowQueue;  // used on the window's thread only
    EngineObserver* m_observer = nullptr;
    // Set when the window goes: the product's own link is no longer answered.
    std::atomic<bool> m_closing{false};
    std::function<void(const std::string&)> m_onError;
    // Made and destroyed on the engine's thread; the loop's Post and Wake and the engine's cancel
    // are the only parts the window's thread reaches.
    std::unique_ptr<AsioEventLoop> m_loop;
    std::unique_ptr<Comm> m_com;
    std::unique_ptr<QueuedObserver> m_relay;
    std::unique_ptr<PortEngine> m_engine;
    bool m_serving = true;  // the engine's thread only: false once the teardown has run
    LateAnswerFilter m_lateAnswers;  // the engine's thread only
    std::thread m_thread;   // last: started when everything it uses is there
};

}  // namespace qxr
