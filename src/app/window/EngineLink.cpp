#include "app/window/EngineLink.h"

#include <utility>

#include "platform/AppError.h"

namespace qxr {

Outcome EngineLink::RunOnEngine(uint64_t id, const Operation& operation, PortEngine& engine) const {
    Outcome cancelled;
    cancelled.code = OutcomeCode::Cancelled;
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

void EngineLink::Run(Operation operation, Done done) {
    ++m_outstanding;
    Dispatch(++m_lastId, std::move(operation), [this, done = std::move(done)](const Outcome& outcome) {
        if (--m_outstanding == 0) m_cancelAsked = false;
        if (done) done(outcome);
    });
}

void EngineLink::CancelRunning() {
    if (!Busy()) return;
    m_cancelAsked = true;
    m_cancelUpTo.store(m_lastId);
    RequestEngineCancel();
}

void InlineEngineLink::Dispatch(uint64_t id, Operation operation, Done finish) {
    finish(RunOnEngine(id, operation, m_engine));
}

}  // namespace qxr
