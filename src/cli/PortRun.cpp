#include "cli/PortRun.h"

#include <QDeadlineTimer>
#include <QThread>
#include <csignal>
#include <array>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "cli/Interrupt.h"
#include "cli/PortChoice.h"
#include "platform/qt/QtEventLoop.h"
#include "platform/qt/SerialComm.h"
#include "config/StartupConfig.h"
#include "record/RunRecord.h"

namespace qxr::cli {

namespace cancel {
namespace {

// Only lock-free atomics are touched by the handler, which makes it safe to run between any two
// instructions of the program.
static_assert(std::atomic<PortEngine*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
std::array<std::atomic<PortEngine*>, kMaxPorts> g_engines{};
std::atomic<bool> g_requested{false};
std::atomic<int> g_inHandler{0};  // handlers running now, so an engine is not destroyed under one

void OnSigint(int) {
    g_inHandler.fetch_add(1);
    g_requested.store(true);
    for (std::atomic<PortEngine*>& slot : g_engines)
        if (PortEngine* engine = slot.load()) engine->RequestCancel();
    g_inHandler.fetch_sub(1);
}

// An engine in the table for as long as this lives. The handler may hold the pointer it loaded
// while the slot is cleared; the destructor waits for it to finish before the engine can go.
class Registration {
  public:
    Registration(size_t index, PortEngine& engine) : m_slot(g_engines.at(index)) {
        m_slot.store(&engine);
        // A Ctrl-C that came before the engine was in the table reaches it here.
        if (g_requested.load()) engine.RequestCancel();
    }
    ~Registration() {
        m_slot.store(nullptr);
        while (g_inHandler.load() != 0) std::this_thread::yield();
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

  private:
    std::atomic<PortEngine*>& m_slot;
};

}  // namespace

void InstallSigintHandler() {
    InstallInterruptHandler([] { OnSigint(SIGINT); });
}

void RestoreSigint() { RemoveInterruptHandler(); }

bool Requested() { return g_requested.load(); }

}  // namespace cancel

namespace {

Outcome Cancelled() {
    Outcome outcome;
    outcome.code = OutcomeCode::Cancelled;
    return outcome;
}

void RunOnThread(const PortTarget& target, const EngineTask& task) {
    // Made here, in the port's own thread: their timers and notifiers belong to it.
    SerialComm com(target.resolver);
    QtEventLoop loop;
    PortEngine engine(com, loop);
    {
        cancel::Registration registration(target.index, engine);
        task(engine);
        // Written bytes (the end command) leave before the line closes.
        com.StopComm();
    }
    engine.SetObserver(nullptr);
}

}  // namespace

std::unique_ptr<QThread> MakeEngineThread(const PortTarget& target, EngineTask task) {
    return std::unique_ptr<QThread>(
        QThread::create([target, task = std::move(task)] { RunOnThread(target, task); }));
}

void RunEngineThreads(const std::vector<std::unique_ptr<QThread>>& threads, const std::function<void()>& tick) {
    constexpr auto kTickMs = 100;  // the live lines; cheap, and smooth enough to read
    {
        // Ctrl-C is taken on this thread only, never inside an engine's own thread.
        const InterruptsHeldBack heldBack;
        for (const auto& thread : threads) thread->start();
    }
    // Only live lines need this thread awake; otherwise it sleeps until the ports are done.
    for (const auto& thread : threads) {
        if (!tick) thread->wait();  // no deadline
        while (!thread->wait(QDeadlineTimer(kTickMs))) tick();
    }
}

PortObservers::PortObservers(FlashReporter& reporter, size_t index, TraceWriter* trace, const std::string& port)
    : m_toReporter(reporter, index) {
    m_all.Add(&m_toReporter);
    if (trace) {
        m_toTrace = std::make_unique<TraceObserver>(*trace, port);
        m_all.Add(m_toTrace.get());
    }
}

// Every run that reached its port leaves its line in updates.log, as the window's runs do.
std::optional<std::string> RecordRun(const PortJob& job, std::chrono::system_clock::time_point started,
                                     const Outcome& outcome, const RecordExtras& extras) {
    if (job.recordFolder.empty()) return "cannot write the record: " + NoUserDataFolderText();
    RunFacts facts{started,           std::chrono::system_clock::now(),
                   job.label.name,    job.label.device,
                   job.kind,          job.online,
                   job.moduleAddress, job.hexPath,
                   job.image.packets, job.image.codeSize,
                   job.version,       outcome};
    UpdateRecord record = MakeUpdateRecord(facts);
    if (extras.unit > 0) record.unit = extras.unit;
    record.station = extras.station;
    record.operatorName = extras.operatorName;
    if (auto failure = AppendUpdateRecord(job.recordFolder, record)) return RecordFailureLine(*failure);
    return std::nullopt;
}

Outcome UpdateOnePort(PortEngine& engine, const PortJob& job) {
    const UpdateMode mode = job.online ? UpdateMode::OnlineActive : UpdateMode::Passive;
    if (engine.CancelRequested()) return Cancelled();
    Outcome outcome;
    if (job.online) {
        outcome = engine.ConnectModule(job.kind, job.moduleAddress);
        if (engine.CancelRequested() && outcome.Succeeded()) return Cancelled();
        if (outcome.code != OutcomeCode::ModuleConnected) return outcome;
    } else if (job.waitMs != PortEngine::kWaitOnce) {
        // The first link waits for the product; the update then goes straight to the packets.
        outcome = engine.WaitForLink(job.waitMs);
        if (!outcome.Succeeded()) return outcome;
    }
    outcome = engine.RunUpdate(job.image, job.version, mode);
    if (!job.verify || outcome.code != OutcomeCode::Complete || !outcome.stamp) return outcome;
    Outcome verified = engine.VerifyUpdate(*outcome.stamp, kVerifyLinkMs);
    if (verified.Succeeded()) return outcome;
    // The image went in; what the run ends with is why the product cannot be trusted.
    verified.bytes = outcome.bytes;
    verified.packets = outcome.packets;
    verified.retries = outcome.retries;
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
    engine.Exchange().SetCommandPause(job.commandPauseMs);
    engine.SetCheckReplies(job.checkReplies);
    engine.SetReplyTiming(job.replyTiming);
    engine.ChooseMode(job.online ? UpdateMode::OnlineActive : UpdateMode::Passive);

    Outcome outcome;
    RunStage stage = RunStage::Opening;
    const auto started = std::chrono::system_clock::now();
    if (engine.CancelRequested()) {
        outcome = Cancelled();
    } else if (outcome = WithPortsHere(engine.OpenPort(job.commName, job.baud), TargetOf(job));
               outcome.Succeeded()) {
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
    if (stage == RunStage::Running && !job.dryRun) {
        if (const auto unrecorded = RecordRun(job, started, outcome))
            reporter.NotRecorded(job.index, *unrecorded);
    }
    reporter.Finish(job.index, outcome, stage);
}

}  // namespace

std::unique_ptr<QThread> MakePortThread(const PortJob& job, FlashReporter& reporter, TraceWriter* trace) {
    return MakeEngineThread(TargetOf(job), [job, &reporter, trace](PortEngine& engine) {
        RunPort(engine, job, reporter, trace);
    });
}

}  // namespace qxr::cli
