#include "cli/StationRun.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "cli/PortChoice.h"
#include "platform/SessionNames.h"
#include "record/UpdateRecord.h"

namespace qxr::cli {

std::string DefaultStationName() { return HostName(); }

std::string DefaultOperatorName() { return LoginName(); }

int LastUnitRecorded(const UpdateLog& log, const std::string& station, const std::string& port) {
    int last = 0;
    for (const UpdateRecord& record : log.records)
        if (record.unit && record.station == station && record.port == port)
            last = std::max(last, *record.unit);
    return last;
}

namespace {

// What became of the product the port last judged.
enum class Presence { Gone, PortAway, Cancelled };

// Counts the chunks the port received: any answer at all, a refusal included, says that a product
// is on the line.
class AnswerCounter : public EngineObserver {
  public:
    void OnWire(FrameDirection direction, const uint8_t* /*bytes*/, size_t length) override {
        if (direction == FrameDirection::Received && length > 0) ++m_chunks;
    }
    uint64_t Chunks() const { return m_chunks; }

  private:
    uint64_t m_chunks = 0;
};

// The port closes itself the moment its device goes away, whenever that is: in an operation, in a
// pause between two, while the reporter speaks. An operation started after that moment would know
// nothing of it, so the port is looked at, not only the outcome.
bool PortAway(PortEngine& engine, const Outcome& last) {
    return last.code == OutcomeCode::PortLost || !engine.Status().Open();
}

// Waits until the port's device is there again and opens it, trying every kReopenIntervalMs. False
// when cancelled first.
bool OpenWhenBack(PortEngine& engine, const PortJob& job, FlashReporter& reporter) {
    reporter.PortAway(job.index);
    engine.ClosePort();
    while (!engine.CancelRequested()) {
        engine.Pause(kReopenIntervalMs);
        if (engine.CancelRequested()) break;
        if (engine.OpenPort(job.address, job.baud).Succeeded()) {
            reporter.PortBack(job.index);
            return true;
        }
    }
    return false;
}

// Asks with the first link, a try a second, until the product has not answered for kGoneAfterMs.
// Any answer counts, a refusal too: a product that failed and stays on the bench is still there,
// and one unit. A port that goes away takes the product with it.
Presence WaitUntilGone(PortEngine& engine, const AnswerCounter& answers) {
    uint32_t answeredAt = engine.TickMs();
    while (!engine.CancelRequested()) {
        const Outcome none;
        if (PortAway(engine, none)) return Presence::PortAway;
        const uint64_t before = answers.Chunks();
        const uint32_t tryStart = engine.TickMs();
        const Outcome probe = engine.WaitForLink(PortEngine::kWaitOnce);
        if (engine.CancelRequested()) break;
        if (PortAway(engine, probe)) return Presence::PortAway;
        const bool answered = probe.Succeeded() ||
                              (probe.code == OutcomeCode::LinkFailed && probe.linkStep == 2) ||
                              answers.Chunks() != before;
        if (answered)
            answeredAt = engine.TickMs();
        else if (static_cast<uint32_t>(engine.TickMs() - answeredAt) >= kGoneAfterMs)
            return Presence::Gone;
        const auto spent = static_cast<uint32_t>(engine.TickMs() - tryStart);
        if (spent < kPresenceIntervalMs) engine.Pause(kPresenceIntervalMs - spent);
    }
    return Presence::Cancelled;
}

}  // namespace

std::string WaitingForProductNote(const std::optional<TakenSerial>& serial) {
    std::string note = "waiting for a product";
    if (!serial) return note;
    note += ": serial " + serial->serial;
    if (serial->earlierPass) note += ", " + *serial->earlierPass;
    return note;
}

StationTally RunStationPort(PortEngine& engine, const PortJob& job, const StationNames& names, int lastUnit,
                            FlashReporter& reporter, TraceWriter* trace, ScannedSerials* serials) {
    StationTally tally;
    PortObservers observers(reporter, job.index, trace, job.label.name);
    AnswerCounter answers;
    observers.Add(&answers);
    engine.SetObserver(observers.Get());
    engine.ChooseMode(UpdateMode::Passive);

    const PortTarget target = TargetOf(job);
    const Outcome opened = OpenTarget(engine, target, job.baud);
    if (!opened.Succeeded() && !engine.CancelRequested()) {
        if (TargetDeviceExists(target)) {
            // There, but not to be had (another program holds it, no rights): waiting would not mend it.
            tally.portUnavailable = true;
            reporter.Finish(job.index, opened, RunStage::Opening);
            engine.SetObserver(nullptr);
            return tally;
        }
        // Not plugged in yet: the bench may be set up before its adapters are.
        reporter.PortWarning(job.index, DescribePortOutcome(job.label, opened) + "; waiting for it");
        if (!OpenWhenBack(engine, job, reporter)) {
            engine.SetObserver(nullptr);
            return tally;
        }
    }
    int unit = lastUnit;
    // The next unit's serial, taken before it is waited for and kept until the unit is judged.
    std::optional<TakenSerial> serial;
    while (!engine.CancelRequested()) {
        if (!engine.Status().Open() && !OpenWhenBack(engine, job, reporter)) break;
        if (serials && !serial && !(serial = serials->AwaitSerial(engine, job.index))) break;
        reporter.Note(job.index, WaitingForProductNote(serial));
        const Outcome answered = engine.WaitForLink(PortEngine::kWaitForever);
        if (answered.code == OutcomeCode::Cancelled || engine.CancelRequested()) break;
        if (PortAway(engine, answered)) {
            if (!OpenWhenBack(engine, job, reporter)) break;
            continue;
        }
        // A product that answers the first link and refuses the second is there, and failing: one
        // unit, judged now. No answer at all is no product.
        const bool refused = answered.code == OutcomeCode::LinkFailed && answered.linkStep == 2;
        if (!answered.Succeeded() && !refused) {
            engine.Pause(kPresenceIntervalMs);
            continue;
        }
        ++unit;
        reporter.Start(job.index, job.image.codeSize, job.packets);
        const auto started = std::chrono::system_clock::now();
        Outcome outcome = answered;
        if (refused) {
            outcome.packets = job.packets;
        } else {
            PortJob once = job;
            once.waitMs = PortEngine::kWaitOnce;  // linked already
            outcome = UpdateOnePort(engine, once);
        }
        const RecordExtras extras{unit, names.station, names.operatorName};
        PortJob unitJob = job;
        if (serial) unitJob.serial = std::exchange(serial, std::nullopt)->serial;
        if (const auto unrecorded = RecordRun(unitJob, started, outcome, extras)) {
            reporter.NotRecorded(job.index, *unrecorded);
            ++tally.unrecorded;
        }
        reporter.UnitResult(job.index, unit, outcome);
        if (outcome.code == OutcomeCode::Cancelled) {
            ++tally.cancelled;
            break;
        }
        (outcome.Succeeded() ? tally.passed : tally.failed) += 1;
        const Presence presence =
            PortAway(engine, outcome) ? Presence::PortAway : WaitUntilGone(engine, answers);
        if (presence == Presence::Cancelled) break;
        if (presence == Presence::PortAway && !OpenWhenBack(engine, job, reporter)) break;
    }
    engine.SetObserver(nullptr);
    return tally;
}

}  // namespace qxr::cli
