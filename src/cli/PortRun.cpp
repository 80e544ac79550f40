/*
 * Runs one port's update, from opening to its record. UpdateTask wraps a job into the task that
 * runs on the port's engine. RunPort attaches the observers and opens the port. Only after a
 * successful open does it start the reporter, run UpdateOnePort or the dry run, and write the
 * record. UpdateOnePort links the product in one of three ways: an online module connect, a timed
 * wait for the link, or straight into the update. After that it may verify the result.
 */
#include "cli/PortRun.h"

#include <chrono>

#include "cli/PortChoice.h"
#include "config/StartupConfig.h"
#include "record/RunRecord.h"

namespace qxr::cli {

namespace {

Outcome Cancelled() {
    Outcome outcome;
    outcome.code = OutcomeCode::Cancelled;
    return outcome;
}

}  // namespace

PortObservers::PortObservers(FlashReporter& reporter, size_t index, TraceWriter* trace, const std::string& port)
    : m_toReporter(reporter, index) {
    // m_all keeps pointers to this object's members, so the engine must drop it before this object
    // goes; RunPort clears the observer before returning.
    m_all.Add(&m_toReporter);
    if (trace) {
        m_toTrace = std::make_unique<TraceObserver>(*trace, port);
        m_all.Add(m_toTrace.get());
    }
}

// Every run that reached its port leaves its line in updates.log, as the window's runs do.
std::optional<std::string> RecordRun(const PortJob& job, std::chrono::system_clock::time_point started,
                                     const Outcome& outcome, const RecordExtras& extras, UpdateRecord* written) {
    // Without a folder nothing is written; the text goes back for the reporter's NotRecorded.
    if (job.recordFolder.empty()) return "cannot write the record: " + NoUserDataFolderText();
    RunFacts facts{started,           std::chrono::system_clock::now(),
                   job.label.name,    job.label.device,
                   job.kind,          job.online,
                   job.moduleAddress, job.hexPath,
                   job.image.packets, job.image.codeSize,
                   job.version,       outcome};
    UpdateRecord record = MakeUpdateRecord(facts);
    // A zero unit or attempt leaves MakeUpdateRecord's value in place. Station and operator are
    // always set, empty ones included.
    if (extras.unit > 0) record.unit = extras.unit;
    record.station = extras.station;
    record.operatorName = extras.operatorName;
    record.serial = job.serial;
    record.job = job.jobName;
    if (extras.attempt > 0) record.attempt = extras.attempt;
    // The record is copied out before the append, so the caller has it even when writing fails.
    if (written) *written = record;
    if (auto failure = AppendUpdateRecord(job.recordFolder, record)) return RecordFailureLine(*failure);
    return std::nullopt;
}

Outcome UpdateOnePort(PortEngine& engine, const PortJob& job) {
    const UpdateMode mode = job.online ? UpdateMode::OnlineActive : UpdateMode::Passive;
    // A cancel before anything is sent ends as Cancelled, not as a link failure.
    if (engine.CancelRequested()) return Cancelled();
    Outcome outcome;
    if (job.online) {
        outcome = engine.ConnectModule(job.kind, job.moduleAddress);
        // A cancel that lands during a successful connect still ends as Cancelled, so no update
        // starts after it.
        if (engine.CancelRequested() && outcome.Succeeded()) return Cancelled();
        if (outcome.code != OutcomeCode::ModuleConnected) return outcome;
    } else if (job.waitMs != PortEngine::kWaitOnce) {
        // The first link waits for the product; the update then goes straight to the packets.
        outcome = engine.WaitForLink(job.waitMs);
        if (!outcome.Succeeded()) return outcome;
    }
    outcome = engine.RunUpdate(job.image, job.version, mode);
    // Verification runs only when asked, and only on a Complete outcome that carries a stamp to
    // check against.
    if (!job.verify || outcome.code != OutcomeCode::Complete || !outcome.stamp) return outcome;
    Outcome verified = engine.VerifyUpdate(*outcome.stamp, kVerifyLinkMs);
    // A verified run reports the update's own outcome and counts.
    if (verified.Succeeded()) return outcome;
    // The image went in; what the run ends with is why the product cannot be trusted.
    verified.bytes = outcome.bytes;
    verified.packets = outcome.packets;
    verified.retries = outcome.retries;
    // Only link and acknowledgement failures are renamed VerifyFailed; any other code from
    // VerifyUpdate keeps its own detail.
    if (verified.code == OutcomeCode::LinkFailed || verified.code == OutcomeCode::NotAcknowledged) {
        verified.code = OutcomeCode::VerifyFailed;
        verified.detail = "no version read back after the update";
    }
    return verified;
}

namespace {

void RunPort(PortEngine& engine, const PortJob& job, FlashReporter& reporter, TraceWriter* trace) {
    PortObservers observers(reporter, job.index, trace, job.label.name);
    engine.SetObserver(observers.Get());
    engine.ChooseMode(job.online ? UpdateMode::OnlineActive : UpdateMode::Passive);

    // If opening fails, stage stays Opening, so Finish reports the failure at opening and no
    // record is written.
    RunStage stage = RunStage::Opening;
    const auto started = std::chrono::system_clock::now();
    Outcome outcome = OpenTarget(engine, TargetOf(job), job.baud);
    if (outcome.Succeeded()) {
        // Only a port that opened has a run to show.
        reporter.Start(job.index, job.image.codeSize, job.packets);
        stage = RunStage::Running;
        if (job.dryRun) {
            outcome = Outcome{};
            outcome.code = OutcomeCode::Acknowledged;
            outcome.detail = kDryRunText;
        } else {
            outcome = UpdateOnePort(engine, job);
        }
    }
    engine.SetObserver(nullptr);
    // Dry runs and ports that never opened leave no line in updates.log.
    if (stage == RunStage::Running && !job.dryRun) {
        if (const auto unrecorded = RecordRun(job, started, outcome))
            reporter.NotRecorded(job.index, *unrecorded);
    }
    reporter.Finish(job.index, outcome, stage);
}

}  // namespace

PortSettings SettingsOf(const PortJob& job) {
    return PortSettings{job.commandPauseMs, job.checkReplies, job.replyTiming, job.earlySync};
}

EngineTask UpdateTask(const PortJob& job, FlashReporter& reporter, TraceWriter* trace) {
    // The job is copied into the task, which runs later on the port's thread; the reporter is held
    // by reference and must outlive that run.
    return [job, &reporter, trace](PortEngine& engine) { RunPort(engine, job, reporter, trace); };
}

}  // namespace qxr::cli
