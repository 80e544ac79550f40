#include "cli/StationRun.h"

namespace qxr::cli {
namespace {

// Serves the port's events for `ms`, or less when Ctrl-C comes.
void Pause(PortEngine& engine, uint32_t ms) {
    constexpr uint32_t kSliceMs = 100;
    for (uint32_t waited = 0; waited < ms && !engine.CancelRequested(); waited += kSliceMs)
        engine.Exchange().PumpDelay(std::min(kSliceMs, ms - waited));
}

// The port went away (an adapter pulled with the product): open it again once it is back.
// False when cancelled first.
bool ReopenWhenBack(PortEngine& engine, const PortJob& job, FlashReporter& reporter) {
    reporter.Note(job.index, "port gone, waiting for it to come back");
    engine.Port().StopComm();
    while (!engine.CancelRequested()) {
        Pause(engine, kReopenIntervalMs);
        if (engine.CancelRequested()) break;
        if (engine.OpenPort(job.commName, job.baud).Succeeded()) return true;
    }
    return false;
}

// Tries the first link until the product has not answered for kGoneAfterMs. A port that goes
// away takes the product with it. False when cancelled.
bool WaitUntilGone(PortEngine& engine, const PortJob& job, FlashReporter& reporter) {
    reporter.Note(job.index, "remove the product");
    EventLoop& loop = engine.Exchange().Loop();
    uint32_t silentSince = loop.TickMs();
    while (!engine.CancelRequested()) {
        const Outcome probe = engine.WaitForLink(PortEngine::kWaitOnce);
        if (probe.code == OutcomeCode::PortLost) return ReopenWhenBack(engine, job, reporter);
        if (probe.Succeeded()) {
            // Still there: ask again in a while, not at once.
            Pause(engine, static_cast<uint32_t>(kLinkAckTimeoutMs));
            silentSince = loop.TickMs();
        } else if (static_cast<uint32_t>(loop.TickMs() - silentSince) >= kGoneAfterMs) {
            return true;
        }
    }
    return false;
}

}  // namespace

StationTally RunStationPort(PortEngine& engine, const PortJob& job, const StationNames& names,
                            FlashReporter& reporter, TraceWriter* trace) {
    StationTally tally;
    PortObservers observers(reporter, job.index, trace, job.label.name);
    engine.SetObserver(observers.Get());
    engine.Exchange().SetCommandPause(job.commandPauseMs);
    engine.SetCheckReplies(job.checkReplies);
    engine.SetReplyTiming(job.replyTiming);
    engine.ChooseMode(UpdateMode::Passive);

    const Outcome opened = engine.OpenPort(job.commName, job.baud);
    if (!opened.Succeeded()) {
        tally.portUnavailable = true;
        reporter.Finish(job.index, opened, RunStage::Opening);
        engine.SetObserver(nullptr);
        return tally;
    }
    int unit = 0;
    while (!engine.CancelRequested()) {
        reporter.Note(job.index, "waiting for a product");
        const Outcome answered = engine.WaitForLink(PortEngine::kWaitForever);
        if (answered.code == OutcomeCode::Cancelled || engine.CancelRequested()) break;
        if (answered.code == OutcomeCode::PortLost) {
            if (!ReopenWhenBack(engine, job, reporter)) break;
            continue;
        }
        ++unit;
        reporter.Start(job.index, job.image.codeSize, job.packets);
        const auto started = std::chrono::system_clock::now();
        PortJob once = job;
        once.waitMs = PortEngine::kWaitOnce;  // linked already
        const Outcome outcome = UpdateOnePort(engine, once);
        const RecordExtras extras{unit, names.station, names.operatorName};
        if (const auto unrecorded = RecordRun(job, started, outcome, extras)) {
            reporter.NotRecorded(job.index, *unrecorded);
            ++tally.unrecorded;
        }
        reporter.UnitResult(job.index, unit, outcome);
        if (outcome.code == OutcomeCode::Cancelled) break;
        (outcome.Succeeded() ? tally.passed : tally.failed) += 1;
        const bool goneWithPort = outcome.code == OutcomeCode::PortLost;
        if (goneWithPort ? !ReopenWhenBack(engine, job, reporter) : !WaitUntilGone(engine, job, reporter)) break;
    }
    engine.SetObserver(nullptr);
    return tally;
}

}  // namespace qxr::cli
