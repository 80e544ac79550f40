#include "cli/Interrupt.h"

#include <array>
#include <atomic>
#include <thread>

#include "update/PortEngine.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace qxr::cli {

namespace {

static_assert(std::atomic<InterruptHook>::is_always_lock_free);
std::atomic<InterruptHook> g_hook{nullptr};
// Records of runs still to be written; a signal that would end the program waits for them.
std::atomic<int> g_recordsPending{0};
std::atomic<int> g_stopSignals{0};
constexpr char kWaitingForRecords[] = "qxr-flash: ending as soon as the running units are recorded\n";
// The status a shell gives a program that Ctrl-C ended.
constexpr int kInterruptedStatus = 130;

}  // namespace

#ifdef _WIN32

namespace {

// Windows ends a program this long after its console window was closed, whatever it does.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnConsoleControl(DWORD event) {
    const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && !closing) return FALSE;
    if (g_stopSignals.fetch_add(1) == 0) {
        if (const InterruptHook hook = g_hook.load()) hook();
    } else if (g_recordsPending.load() == 0) {
        std::_Exit(kInterruptedStatus);
    }
    if (closing) {
        // Returning ends the program: the records of the running units are written first, while
        // Windows allows.
        for (DWORD waited = 0; waited < kCloseGraceMs && g_recordsPending.load() != 0; waited += 10) Sleep(10);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void InstallInterruptHandler(InterruptHook onFirstInterrupt) {
    g_hook.store(onFirstInterrupt);
    g_stopSignals.store(0);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void RemoveInterruptHandler() { SetConsoleCtrlHandler(OnConsoleControl, FALSE); }

InterruptsHeldBack::InterruptsHeldBack() = default;
InterruptsHeldBack::~InterruptsHeldBack() = default;

#else

namespace {

void OnSigint(int) {
    if (g_stopSignals.fetch_add(1) == 0) {
        if (const InterruptHook hook = g_hook.load()) hook();
        return;
    }
    // A port hanging in its driver is no reason to lose another unit's record.
    if (g_recordsPending.load() == 0) ::_exit(kInterruptedStatus);
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kWaitingForRecords, sizeof kWaitingForRecords - 1);
}

// Ctrl-C, and the two ways a program is asked to end without one: SIGTERM (a service manager, kill)
// and SIGHUP (the terminal closed). All three stop the ports the same way, so each port's outcome
// is recorded and the summary is given.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

void InstallInterruptHandler(InterruptHook onFirstInterrupt) {
    g_hook.store(onFirstInterrupt);
    g_stopSignals.store(0);
    struct sigaction action {};
    action.sa_handler = OnSigint;
    // The three stop signals never interrupt one another's handler.
    action.sa_mask = StopSignalSet();
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

void RemoveInterruptHandler() {
    // Once a stop has come, the program is ending for it: a second one a moment later (the
    // terminal's SIGHUP after the shell's) must not kill it before it says so with its status.
    const auto after = g_stopSignals.load() > 0 ? SIG_IGN : SIG_DFL;
    for (const int stop : kStopSignals) signal(stop, after);
}

InterruptsHeldBack::InterruptsHeldBack() {
    const sigset_t stops = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

InterruptsHeldBack::~InterruptsHeldBack() {
    const sigset_t stops = StopSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

#endif

namespace cancel {
namespace {

// Only lock-free atomics are touched by the handler, which makes it safe to run between any two
// instructions of the program.
static_assert(std::atomic<PortEngine*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
std::array<std::atomic<PortEngine*>, kMaxPorts> g_engines{};
std::atomic<bool> g_requested{false};
std::atomic<int> g_inHandler{0};  // handlers running now, so an engine is not destroyed under one

// Each engine's cancel wakes its own event loop, so every wait ends at once.
void StopEveryEngine() {
    g_inHandler.fetch_add(1);
    g_requested.store(true);
    for (std::atomic<PortEngine*>& slot : g_engines)
        if (PortEngine* engine = slot.load()) engine->RequestCancel();
    g_inHandler.fetch_sub(1);
}

}  // namespace

void InstallSigintHandler() { InstallInterruptHandler(StopEveryEngine); }

RecordPending::RecordPending() { g_recordsPending.fetch_add(1); }

RecordPending::~RecordPending() { g_recordsPending.fetch_sub(1); }

int RecordsPending() { return g_recordsPending.load(); }

void RestoreSigint() { RemoveInterruptHandler(); }

bool Requested() { return g_requested.load(); }

Registration::Registration(size_t index, PortEngine& engine) : m_index(index) {
    g_engines.at(index).store(&engine);
    if (g_requested.load()) engine.RequestCancel();
}

Registration::~Registration() {
    g_engines.at(m_index).store(nullptr);
    // The handler may hold the pointer it loaded while the slot is cleared: the engine may go only
    // once it is done.
    while (g_inHandler.load() != 0) std::this_thread::yield();
}

}  // namespace cancel

}  // namespace qxr::cli
