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
enum class Presence { Gone, NewUnit, PortAway, Cancelled };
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
        // A port named by its adapter may come back as another device.
        const PortAddress address = AddressNow(job.address);
        if (!address.device.empty() && engine.OpenPort(address, job.baud).Succeeded()) {
            reporter.PortBack(job.index);
            return true;
        }
    }
    return false;
}

// Asks with the first link, a try a second, until the product has not answered for kGoneAfterMs.
// Any answer counts, a refusal too: a product that failed and stays on the bench is still there,
// and one unit. After a pass (`passed`: the stamp its finish command wrote) the product is asked
// for its version and update time too: the unit just updated answers with that stamp, anything
// else is the next unit, however quickly it was swapped in. After a failure no stamp was written:
// a serial scanned for the port (`serials`) marks the next unit then. A port that goes away takes
// the product with it.
Presence WaitUntilGone(PortEngine& engine, const AnswerCounter& answers, const std::optional<DeviceStamp>& passed,
                       ScannedSerials* serials, size_t port) {
    uint32_t answeredAt = engine.TickMs();
    while (!engine.CancelRequested()) {
        if (!passed && serials && serials->Holds(port)) return Presence::NewUnit;
        const Outcome none;
        if (PortAway(engine, none)) return Presence::PortAway;
        const uint64_t before = answers.Chunks();
        const uint32_t tryStart = engine.TickMs();
        const Outcome probe =
            passed ? engine.VerifyUpdate(*passed, PortEngine::kWaitOnce) : engine.WaitForLink(PortEngine::kWaitOnce);
        if (engine.CancelRequested()) break;
        if (PortAway(engine, probe)) return Presence::PortAway;
        const bool refused = probe.code == OutcomeCode::LinkFailed && probe.linkStep == 2;
        if (passed && (probe.code == OutcomeCode::VerifyFailed || refused)) return Presence::NewUnit;
        const bool answered = probe.Succeeded() || refused || answers.Chunks() != before;
        if (answered)
            answeredAt = engine.TickMs();
        else if (static_cast<uint32_t>(engine.TickMs() - answeredAt) >= kGoneAfterMs)
            return Presence::Gone;
        // Woken early by a serial routed to the port, which may mark the next unit.
        for (;;) {
            const auto spent = static_cast<uint32_t>(engine.TickMs() - tryStart);
            if (spent >= kPresenceIntervalMs || engine.CancelRequested()) break;
            if (!passed && serials && serials->Holds(port)) break;
            engine.PauseUntilWoken(kPresenceIntervalMs - spent);
        }
    }
    return Presence::Cancelled;
}

// The port's place in the station's count for as long as the port runs: while it waits between
// units, reaching the count stops it.
class QuotaSeat {
  public:
    QuotaSeat(StationQuota* quota, size_t port, PortEngine& engine) : m_quota(quota), m_port(port) {
        if (m_quota) m_quota->Attach(m_port, [&engine] { engine.RequestCancel(); });
    }
    ~QuotaSeat() {
        if (m_quota) m_quota->Detach(m_port);
    }
    QuotaSeat(const QuotaSeat&) = delete;
    QuotaSeat& operator=(const QuotaSeat&) = delete;

  private:
    StationQuota* m_quota;
    size_t m_port;
};

// The port's place at the scanner for as long as the port runs: a serial routed to it wakes its
// engine, and when it ends, a serial it still holds is kept for the summary.
class ScannerSeat {
  public:
    ScannerSeat(ScannedSerials* serials, size_t port, PortEngine& engine) : m_serials(serials), m_port(port) {
        if (m_serials) m_serials->SetWaker(m_port, [&engine] { engine.Wake(); });
    }
    ~ScannerSeat() {
        if (!m_serials) return;
        m_serials->SetWaker(m_port, nullptr);
        m_serials->PortSettled(m_port);
        m_serials->PortLeaves(m_port, "the station ended", true);
    }
    ScannerSeat(const ScannerSeat&) = delete;
    ScannerSeat& operator=(const ScannerSeat&) = delete;

  private:
    ScannedSerials* m_serials;
    size_t m_port;
};

// A unit's tries, the first from the link the product answered, each recorded under the unit's
// number; one more only after a fault on the line, while tries are left. The last try's outcome
// is the unit's, and `record` its record.
Outcome UpdateUnit(PortEngine& engine, const PortJob& job, const Outcome& answered, const RecordExtras& extras,
                   int retries, FlashReporter& reporter, StationTally& tally, UpdateRecord& record,
                   ScannedSerials* serials) {
    // A product that refused the second link said no: that is no fault of the line.
    const bool refused = !answered.Succeeded();
    Outcome outcome = answered;
    for (int attempt = 1;; ++attempt) {
        reporter.Start(job.index, job.image.codeSize, job.packets);
        const auto started = std::chrono::system_clock::now();
        if (refused) {
            outcome.packets = job.packets;
        } else {
            PortJob once = job;
            // The first try is linked already; a try again links anew.
            once.waitMs = attempt == 1 ? PortEngine::kWaitOnce : kRetryLinkWaitMs;
            outcome = UpdateOnePort(engine, once);
        }
        RecordExtras thisTry = extras;
        if (retries > 0) thisTry.attempt = attempt;
        PortJob recorded = job;
        // A misread put right while the unit ran: the record carries the serial scanned last.
        if (serials) recorded.serial = serials->InFlight(job.index).value_or(job.serial);
        if (const auto unrecorded = RecordRun(recorded, started, outcome, thisTry, &record)) {
            reporter.NotRecorded(job.index, *unrecorded);
            ++tally.unrecorded;
        }
        const bool again = !refused && attempt <= retries && IsLineFault(outcome) && !engine.CancelRequested() &&
                           !PortAway(engine, outcome);
        if (!again) return outcome;
        reporter.Note(job.index, "unit " + std::to_string(extras.unit) + " failed (" + ShortCause(outcome) +
                                     "): trying it again");
    }
}

// The operator's command after a judged unit; its failure goes on the port's line, never further.
void RunResultCommand(const StationFlow& flow, const UpdateRecord& record, size_t port, int unit,
                      FlashReporter& reporter) {
    if (!flow.onResult) return;
    if (const auto failure = flow.onResult->Run(production::UnitResultOf(record)))
        reporter.ResultCommandFailed(port, unit, *failure);
}

}  // namespace

StationTally RunStationPort(PortEngine& engine, const PortJob& job, const StationNames& names, int lastUnit,
                            FlashReporter& reporter, TraceWriter* trace, const StationFlow& flow,
                            ScannedSerials* serials) {
    StationTally tally;
    const QuotaSeat seat(flow.quota, job.index, engine);
    const ScannerSeat scanner(serials, job.index, engine);
    FailureRun failures(flow.maxFails);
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
        if (serials) serials->PortSettled(job.index);
        if (!OpenWhenBack(engine, job, reporter)) {
            engine.SetObserver(nullptr);
            return tally;
        }
    }
    int unit = lastUnit;
    // The stamp the last unit's finish command wrote, while that unit passed and may still be there.
    std::optional<DeviceStamp> passedStamp;
    // The adapter went: the product on it went too, and the serial scanned for it is let go.
    auto portAway = [&] {
        passedStamp.reset();
        if (serials) serials->PortLeaves(job.index, job.label.name + " went away");
        return OpenWhenBack(engine, job, reporter);
    };
    while (!engine.CancelRequested()) {
        if (!engine.Status().Open() && !portAway()) break;
        if (serials && !serials->AwaitSerial(engine, job.index)) break;
        reporter.Note(job.index, serials ? "put the product down" : "waiting for a product");
        const Outcome answered = engine.WaitForLink(PortEngine::kWaitForever);
        if (answered.code == OutcomeCode::Cancelled || engine.CancelRequested()) break;
        if (PortAway(engine, answered)) {
            if (!portAway()) break;
            continue;
        }
        // A product that answers the first link and refuses the second is there, and failing: one
        // unit, judged now. No answer at all is no product.
        const bool refused = answered.code == OutcomeCode::LinkFailed && answered.linkStep == 2;
        if (!answered.Succeeded() && !refused) {
            engine.Pause(kPresenceIntervalMs);
            continue;
        }
        if (flow.quota && !flow.quota->BeginUnit(job.index)) break;  // the station has its count
        PortJob unitJob = job;
        if (serials) {
            const std::optional<TakenSerial> taken = serials->BeginUnit(job.index);
            if (!taken || taken->refused) {
                // Turned away just before its first data frame: nothing was sent to the unit.
                if (flow.quota) flow.quota->EndUnit(job.index, false);
                continue;
            }
            if (taken->earlierPass)
                reporter.PortWarning(job.index,
                                     EarlierPassWarning(job.label.name, taken->serial, *taken->earlierPass));
            unitJob.serial = taken->serial;
        }
        ++unit;
        const RecordExtras extras{unit, names.station, names.operatorName};
        UpdateRecord record;
        Outcome outcome;
        {
            // However many signals come now, the program waits for this unit's record.
            const cancel::RecordPending pending;
            outcome = UpdateUnit(engine, unitJob, answered, extras, flow.retryUnit, reporter, tally, record, serials);
        }
        if (flow.passes) flow.passes->Add(record);
        // The serial the record carries, a misread put right included.
        reporter.UnitResult(job.index, unit, outcome, record.serial.empty() ? unitJob.serial : record.serial);
        if (serials) {
            serials->EndUnit(job.index);
            // The next unit's serial may be scanned as soon as this verdict shows.
            if (outcome.code != OutcomeCode::Cancelled) serials->TakeSerials(job.index);
        }
        if (outcome.code == OutcomeCode::Cancelled) {
            ++tally.cancelled;
            break;
        }
        const bool passed = outcome.Succeeded();
        (passed ? tally.passed : tally.failed) += 1;
        passedStamp = passed ? outcome.stamp : std::nullopt;
        RunResultCommand(flow, record, job.index, unit, reporter);
        if (flow.quota) {
            const int passedInAll = flow.quota->EndUnit(job.index, passed);
            if (passed) reporter.StationCount(passedInAll, *flow.quota->Count());
            if (flow.quota->Reached()) break;
        }
        if (failures.Judge(passed)) {
            tally.stoppedByFailures = true;
            reporter.PortStopped(job.index, failures.InARow());
            break;
        }
        const Presence presence = PortAway(engine, outcome)
                                      ? Presence::PortAway
                                      : WaitUntilGone(engine, answers, passedStamp, serials, job.index);
        if (presence == Presence::Cancelled) break;
        if (presence == Presence::PortAway && !portAway()) break;
        passedStamp.reset();
    }
    engine.SetObserver(nullptr);
    return tally;
}

}  // namespace qxr::cli
