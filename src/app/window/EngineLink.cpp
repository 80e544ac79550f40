/*
 * Implements the ordered queue, the cancel bookkeeping shared by every link, and the in-place
 * link. Run counts an operation as outstanding, keeps its name and gives it the next id; Dispatch
 * then runs it through RunOnEngine, and the wrapped finish drops the count and name before calling
 * the caller's done. CancelRunning marks every id handed out so far as cancelled, so RunOnEngine
 * skips those that have not started. The in-place link runs its operations and the engine's
 * device-link answers on one SerialQueue, so none runs nested inside another.
 */
#include "app/window/EngineLink.h"

#include <utility>

#include "platform/AppError.h"

namespace qxr {

void SerialQueue::Push(std::function<void()> work) {
    m_waiting.push_back(std::move(work));
    // A push from inside a running closure only queues; the outer call's loop below runs it after
    // the current closure returns.
    if (m_running) return;
    m_running = true;
    while (!m_waiting.empty()) {
        auto next = std::move(m_waiting.front());
        m_waiting.pop_front();
        try {
            next();
        } catch (...) {
            // Reset before rethrowing so a later Push drains the queue again instead of only
            // queueing behind a loop that is gone.
            m_running = false;
            throw;
        }
    }
    m_running = false;
}

Outcome EngineLink::RunOnEngine(uint64_t id, const Operation& operation, PortEngine& engine) const {
    Outcome cancelled;
    cancelled.code = OutcomeCode::Cancelled;
    // With m_cancelUpTo at 5, operations 4 and 5 end as Cancelled without touching the engine,
    // while 6 runs.
    if (id <= m_cancelUpTo.load()) return cancelled;
    engine.ClearCancel();
    // A cancel asked for this operation while the one before was being cleared must not be lost.
    if (id <= m_cancelUpTo.load()) return cancelled;
    try {
        return operation(engine);
    } catch (const AppError& error) {
        Outcome failed;
        failed.code = OutcomeCode::PortError;
        failed.detail = error.what();
        return failed;
    }
}

void EngineLink::Run(Operation operation, Done done, std::string what) {
    ++m_outstanding;
    m_names.push_back(std::move(what));
    Dispatch(++m_lastId, std::move(operation), [this, done = std::move(done)](const Outcome& outcome) {
        // Only the last outstanding operation clears the request, so CancelPending stays true
        // until every cancelled one has ended.
        if (--m_outstanding == 0) m_cancelAsked = false;
        if (!m_names.empty()) m_names.pop_front();
        if (done) done(outcome);
    });
}

void EngineLink::CancelRunning() {
    if (!Busy()) return;
    m_cancelAsked = true;
    // Only ids up to the last one handed out; later operations get higher ids and run normally.
    m_cancelUpTo.store(m_lastId);
    RequestEngineCancel();
}

InlineEngineLink::InlineEngineLink(PortEngine& engine)
    : m_engine(engine), m_self(std::make_shared<InlineEngineLink*>(this)) {
    m_engine.SetDeviceLinkScheduler([this](std::function<void()> answer) {
        std::weak_ptr<InlineEngineLink*> self = m_self;
        m_engine.Exchange().Loop().Post([self, answer = std::move(answer)] {
            // Once the link is destroyed its shared pointer goes too, so the lock fails and a late
            // answer is dropped.
            if (auto link = self.lock()) (*link)->m_queue.Push(answer);
        });
    });
}

InlineEngineLink::~InlineEngineLink() { m_engine.SetDeviceLinkScheduler(nullptr); }

void InlineEngineLink::Dispatch(uint64_t id, Operation operation, Done finish) {
    m_queue.Push([this, id, operation = std::move(operation), finish = std::move(finish)] {
        finish(RunOnEngine(id, operation, m_engine));
    });
}

}  // namespace qxr
