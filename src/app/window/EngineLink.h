#pragma once
// The window's way to its port's engine. Operations run where the engine lives (on a thread of its
// own in the program, in place in the window's logic tests); their events and outcome come back
// to the window in the order they arose. The window never touches the engine's port or state.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "protocol/EngineEvents.h"
#include "update/PortEngine.h"

namespace qxr {

// Runs closures one after the other on the thread it is used on. A closure that serves events
// (a wait, a modal box) may cause more to be pushed meanwhile; they run after it, not inside it.
class SerialQueue {
  public:
    void Push(std::function<void()> work);
    // A closure of this queue is running now, on the stack below.
    bool Running() const { return m_running; }

  private:
    std::deque<std::function<void()>> m_waiting;
    bool m_running = false;
};

class EngineLink {
  public:
    using Operation = std::function<Outcome(PortEngine&)>;
    using Task = std::function<void(PortEngine&)>;
    using Done = std::function<void(const Outcome&)>;

    virtual ~EngineLink() = default;

    // Runs `operation` on the engine, after what was handed over before. `done` gets its outcome on
    // the window's side, after every event the operation raised has been handed to the observer.
    // `what` names it for the technician ("An update"), for as long as it is outstanding.
    void Run(Operation operation, Done done, std::string what = {});
    // Work without an outcome (a line rate, the mode, closing the port), in order with the rest.
    virtual void Post(Task task) = 0;
    // Where the engine's events go on the window's side; null for none.
    virtual void SetObserver(EngineObserver* observer) = 0;

    // The usual tasks.
    void SetLineRate(uint32_t baud) {
        Post([baud](PortEngine& engine) { engine.SetLineRate(baud); });
    }
    void ChooseMode(UpdateMode mode) {
        Post([mode](PortEngine& engine) { engine.ChooseMode(mode); });
    }

    // True from Run until its `done` has been called.
    bool Busy() const { return m_outstanding > 0; }
    // What the operation outstanding longest was named at Run (empty when none, or unnamed):
    // operations end in the order they were handed over, so it is the one running.
    std::string Running() const { return m_names.empty() ? std::string() : m_names.front(); }
    // Stops the operation in flight at its next wait, and those handed over behind it before they
    // start; does nothing when none is outstanding. The cancel belongs to those operations: one
    // handed over later starts afresh.
    void CancelRunning();
    // After the operations outstanding now: drops what the port still has to send, so a stopped
    // run's last frame does not hold the port (and a close) for its line time.
    virtual void DiscardUnsentOutput() {}
    // Serves the window's events until every operation handed over has ended and been told, or
    // `limitMs` has passed. False when operations are still outstanding. In place, an operation
    // still outstanding is on the stack below the caller and cannot end first.
    virtual bool WaitUntilIdle(int limitMs) {
        (void)limitMs;
        return !Busy();
    }
    // Runs `work` (a question to the technician) with the engine's events that arrive meanwhile held
    // back until it returns, so an outcome never overtakes the question about its operation. The
    // engine goes on meanwhile. In place there is nothing to hold back.
    virtual void HoldEventsWhile(const std::function<void()>& work) { work(); }
    // A cancel was asked for and its operations have not all ended yet.
    bool CancelPending() const { return Busy() && m_cancelAsked; }

  protected:
    // Runs operation `id` wherever the engine lives, by RunOnEngine, and hands its outcome to
    // `finish` on the window's side.
    virtual void Dispatch(uint64_t id, Operation operation, Done finish) = 0;
    // Safe from the window's thread while an operation runs.
    virtual void RequestEngineCancel() = 0;
    // Where the engine lives: operation `id` starts with the engine's cancel cleared, unless a cancel
    // was asked for it; then it does not start at all. An AppError ends as a PortError with its text.
    Outcome RunOnEngine(uint64_t id, const Operation& operation, PortEngine& engine) const;

  private:
    uint64_t m_lastId = 0;                // the window's side only
    std::atomic<uint64_t> m_cancelUpTo{0};  // operations up to this id are cancelled
    int m_outstanding = 0;
    std::deque<std::string> m_names;  // of the outstanding operations, in order
    bool m_cancelAsked = false;
};

// The engine in place: an operation runs at once, its events reach the observer as they arise,
// and Run returns after `done`; one asked for while another runs (from inside its wait) runs after
// it. The answer to a link the product begins runs as an event of the engine's loop, the same way.
// For the window's logic on virtual time.
class InlineEngineLink : public EngineLink {
  public:
    explicit InlineEngineLink(PortEngine& engine);
    ~InlineEngineLink() override;
    InlineEngineLink(const InlineEngineLink&) = delete;
    InlineEngineLink& operator=(const InlineEngineLink&) = delete;
    void Post(Task task) override { task(m_engine); }
    void SetObserver(EngineObserver* observer) override { m_engine.SetObserver(observer); }
    PortEngine& Engine() { return m_engine; }

  protected:
    void Dispatch(uint64_t id, Operation operation, Done finish) override;
    void RequestEngineCancel() override { m_engine.RequestCancel(); }

  private:
    PortEngine& m_engine;
    SerialQueue m_queue;
    // Events posted to the loop may outlive the link; they find it gone.
    std::shared_ptr<InlineEngineLink*> m_self;
};

}  // namespace qxr
