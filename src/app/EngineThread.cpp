#include "app/EngineThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <utility>
#include <vector>

#include "platform/AppError.h"
#include "platform/AsioEventLoop.h"

namespace qxr {

// The engine's events, copied and sent over to the window's thread.
class EngineThread::QueuedObserver : public EngineObserver {
  public:
    explicit QueuedObserver(EngineThread& owner) : m_owner(owner) {}

    void OnPhase(EnginePhase phase) override {
        SendNow([phase](EngineObserver& o) { o.OnPhase(phase); });
    }
    void OnPacketAcknowledged(int packet, int packets, int64_t sent, int64_t total) override {
        SendNow([=](EngineObserver& o) { o.OnPacketAcknowledged(packet, packets, sent, total); });
    }
    void OnRetry(const PacketRetry& retry) override {
        Send([=](EngineObserver& o) { o.OnRetry(retry); });
    }
    void OnDeviceMessage(DeviceMessage message, const std::string& text) override {
        Send([message, text](EngineObserver& o) { o.OnDeviceMessage(message, text); });
    }
    void OnWire(FrameDirection direction, const uint8_t* bytes, size_t length) override {
        // On the engine's thread, as the bytes leave: what a late answer is told by.
        if (direction == FrameDirection::Sent) m_owner.m_lateAnswers.OurExchangeEnded(LateAnswerFilter::Clock::now());
        SendNow([direction, copy = std::vector<uint8_t>(bytes, bytes + length)](EngineObserver& o) {
            o.OnWire(direction, copy.data(), copy.size());
        });
    }
    void OnWaitingForProduct(int secondsLeft) override {
        SendNow([secondsLeft](EngineObserver& o) { o.OnWaitingForProduct(secondsLeft); });
    }
    void OnReplyIgnored(const std::string& why) override {
        SendNow([why](EngineObserver& o) { o.OnReplyIgnored(why); });
    }
    void OnOutcome(const Outcome& outcome) override {
        Send([outcome](EngineObserver& o) { o.OnOutcome(outcome); });
    }
    void OnPortStatus(const PortStatus& status) override {
        SendNow([status](EngineObserver& o) { o.OnPortStatus(status); });
    }

  private:
    // Events that may open a box or end an operation: in order behind every box still open.
    void Send(std::function<void(EngineObserver&)> event) {
        EngineThread& owner = m_owner;
        owner.OnWindowThread([&owner, event = std::move(event)] {
            if (owner.m_observer) event(*owner.m_observer);
        });
    }
    // Events that only show the engine's state: never held back by a box.
    void SendNow(std::function<void(EngineObserver&)> event) {
        EngineThread& owner = m_owner;
        owner.OnWindowThreadNow([&owner, event = std::move(event)] {
            if (owner.m_observer) event(*owner.m_observer);
        });
    }
    EngineThread& m_owner;
};

EngineThread::EngineThread(PortFactory makePort) {
    std::promise<void> ready;
    std::future<void> made = ready.get_future();
    // The thread owns the promise: it may still be inside set_value when this constructor goes on.
    m_thread = std::thread([this, makePort = std::move(makePort), ready = std::move(ready)]() mutable {
        ServeEngine(makePort, ready);
    });
    try {
        // Nothing is handed over before the loop that takes it is there.
        made.get();
    } catch (...) {
        m_thread.join();
        throw;
    }
}

void EngineThread::ServeEngine(const PortFactory& makePort, std::promise<void>& ready) {
    try {
        m_loop = std::make_unique<AsioEventLoop>();
        m_com = makePort(*m_loop);
        m_relay = std::make_unique<QueuedObserver>(*this);
        m_engine = std::make_unique<PortEngine>(*m_com, *m_loop);
    } catch (...) {
        m_engine.reset();
        m_relay.reset();
        m_com.reset();
        m_loop.reset();
        ready.set_exception(std::current_exception());
        return;
    }
    m_engine->SetObserver(m_relay.get());
    // The answer to the product's own link queues behind the operations handed over before it,
    // and they behind it: none ever runs inside another's wait.
    m_engine->SetDeviceLinkScheduler([this](std::function<void()> answer) {
        // Looked at now, before anything of the answer is sent: a slow product's answer to one of our
        // own first links, come after we gave up on it, is not the product asking for an update.
        const bool productAsks = m_lateAnswers.IsProductRequest(LateAnswerFilter::Clock::now());
        OnEngineThread([this, productAsks, answer = std::move(answer)] {
            // Queued behind the teardown, it finds the engine gone.
            if (m_closing.load()) return;
            if (!productAsks) {
                m_relay->OnReplyIgnored("a first-link reply within seconds of a command of ours: a late "
                                        "answer to it, not the product's own request");
                // Handed back cancelled, so the engine takes the product's next request afresh.
                m_engine->RequestCancel();
                answer();
                m_engine->ClearCancel();
                return;
            }
            // A cancel meant for the window's close must reach this answer too: cleared before
            // the close is looked at again, never after.
            m_engine->ClearCancel();
            if (!m_closing.load()) answer();
        });
    });
    ready.set_value();
    // Each serving sleeps until something is handed over, the port has news or a wake comes.
    constexpr uint32_t kIdleServeMs = 60'000;
    while (m_serving) m_loop->ServeEvents(kIdleServeMs);
    // What the loop still holds refers to the engine: it goes first, the loop last.
    m_engine.reset();
    m_relay.reset();
    m_com.reset();
    m_loop.reset();
}

EngineThread::~EngineThread() {
    // The run in progress ends at its next wait, and operations still queued do not start; the
    // teardown waits behind them. So does an answer to the product's own link, which is no
    // operation of the window's: the cancel ends its wait too.
    CancelRunning();
    m_closing.store(true);
    m_engine->RequestCancel();
    OnEngineThread([this] {
        m_engine->SetObserver(nullptr);
        m_com->StopComm();
        m_serving = false;
    });
    // Events it sent this way meanwhile are dropped with this object, unseen.
    m_thread.join();
}

void EngineThread::OnEngineThread(std::function<void()> work) {
    // The loop runs it as an event of its own; a wait in progress over there serves it too, so the
    // queue holds it back until what runs has returned.
    m_loop->Post([this, work = std::move(work)]() mutable { m_engineQueue.Push(std::move(work)); });
}

void EngineThread::OnWindowThread(std::function<void()> work) {
    QMetaObject::invokeMethod(
        this, [this, work = std::move(work)]() mutable { m_windowQueue.Push(std::move(work)); },
        Qt::QueuedConnection);
}

void EngineThread::OnWindowThreadNow(std::function<void()> work) {
    QMetaObject::invokeMethod(
        this,
        [this, work = std::move(work)]() mutable {
            // Behind a box the queue holds the rest back: this goes on at once instead. Such events
            // are never queued while a box is open, so none older can overtake it afterwards.
            if (m_windowQueue.Running())
                work();
            else
                m_windowQueue.Push(std::move(work));
        },
        Qt::QueuedConnection);
}

bool EngineThread::WaitUntilIdle(int limitMs) {
    // Outcomes that come back while the window's queue is busy below this call wait behind it.
    if (m_windowQueue.Running()) return !Busy();
    QDeadlineTimer deadline(limitMs);
    // The wait for events ends at the latest with this timer, so the deadline is seen.
    QTimer wake;
    wake.start(20);
    while (Busy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !Busy();
}

void EngineThread::HoldEventsWhile(const std::function<void()>& work) {
    // Inside one of the window's events the queue holds the rest back already.
    if (m_windowQueue.Running()) return work();
    // Events queued meanwhile run after `work`, in order, before this returns.
    m_windowQueue.Push(work);
}

void EngineThread::DiscardUnsentOutput() {
    OnEngineThread([this] { m_com->DiscardOutput(); });
}

void EngineThread::Post(Task task) {
    OnEngineThread([this, task = std::move(task)] {
        try {
            task(*m_engine);
        } catch (const AppError& error) {
            OnWindowThread([this, text = std::string(error.what())] {
                if (m_onError) m_onError(text);
            });
        }
    });
}

void EngineThread::Dispatch(uint64_t id, Operation operation, Done finish) {
    OnEngineThread([this, id, operation = std::move(operation), finish = std::move(finish)] {
        const Outcome outcome = RunOnEngine(id, operation, *m_engine);
        // Queued behind every event the operation raised, so the window sees them first.
        OnWindowThread([finish, outcome] { finish(outcome); });
    });
}

// The cancel flag is atomic and meant to be set from another thread.
void EngineThread::RequestEngineCancel() { m_engine->RequestCancel(); }

}  // namespace qxr
