#include "cli/PortRun.h"

#include <signal.h>

#include <QThread>
#include <array>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "platform/qt/QtEventLoop.h"
#include "platform/qt/SerialComm.h"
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
    struct sigaction action {};
    action.sa_handler = OnSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;  // the second Ctrl-C ends the program at once
    sigaction(SIGINT, &action, nullptr);
}

void RestoreSigint() { signal(SIGINT, SIG_DFL); }

bool Requested() { return g_requested.load(); }

}  // namespace cancel

namespace {

Outcome Cancelled() {
    Outcome outcome;
    outcome.code = OutcomeCode::Cancelled;
    return outcome;
}

// Every run that reached its port leaves its line in updates.log, as the window's runs do.
void Record(const PortJob& job, std::chrono::system_clock::time_point started, const Outcome& outcome) {
    RunFacts facts{started,           std::chrono::system_clock::now(),
                   job.label.name,    job.label.device,
                   job.kind,          job.online,
                   job.moduleAddress, job.hexPath,
                   job.image.packets, job.image.codeSize,
                   job.version,       outcome};
    if (auto failure = AppendUpdateRecord(job.recordFolder, MakeUpdateRecord(facts)))
        std::cerr << ("qxr-flash: " + job.label.name + ": " + RecordFailureText(*failure) + "\n")
                  << std::flush;
}

void RunPort(const PortJob& job, FlashReporter& reporter, TraceWriter* trace) {
    reporter.Start(job.index, job.image.codeSize, job.packets);
    // Made here, in the port's own thread: their timers and notifiers belong to it.
    SerialComm com(job.resolver);
    QtEventLoop loop;
    PortEngine engine(com, loop);
    ReporterObserver toReporter(reporter, job.index);
    std::unique_ptr<TraceObserver> toTrace;
    FanOutObserver observers;
    observers.Add(&toReporter);
    if (trace) {
        toTrace = std::make_unique<TraceObserver>(*trace, job.label.name);
        observers.Add(toTrace.get());
    }
    engine.SetObserver(&observers);
    engine.Exchange().SetCommandPause(job.commandPauseMs);
    engine.SetCheckReplies(job.checkReplies);
    const UpdateMode mode = job.online ? UpdateMode::OnlineActive : UpdateMode::Passive;
    engine.ChooseMode(mode);

    Outcome outcome;
    RunStage stage = RunStage::Opening;
    const auto started = std::chrono::system_clock::now();
    {
        cancel::Registration registration(job.index, engine);
        if (engine.CancelRequested()) {
            outcome = Cancelled();
        } else if (outcome = engine.OpenPort(job.commName, job.baud); outcome.Succeeded()) {
            stage = RunStage::Running;
            if (job.online && !engine.CancelRequested())
                outcome = engine.ConnectModule(job.kind, job.moduleAddress);
            if (engine.CancelRequested() && outcome.Succeeded())
                outcome = Cancelled();
            else if (!job.online || outcome.code == OutcomeCode::ModuleConnected)
                outcome = engine.RunUpdate(job.image, job.version, mode);
        }
        // Written bytes (the end command) leave before the line closes.
        com.StopComm();
    }
    engine.SetObserver(nullptr);
    if (stage == RunStage::Running && !job.recordFolder.empty()) Record(job, started, outcome);
    reporter.Finish(job.index, outcome, stage);
}

}  // namespace

std::unique_ptr<QThread> MakePortThread(const PortJob& job, FlashReporter& reporter, TraceWriter* trace) {
    return std::unique_ptr<QThread>(
        QThread::create([job, &reporter, trace] { RunPort(job, reporter, trace); }));
}

}  // namespace qxr::cli
