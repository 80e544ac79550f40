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
#endif

namespace qxr::cli {

namespace {

static_assert(std::atomic<InterruptHook>::is_always_lock_free);
std::atomic<InterruptHook> g_hook{nullptr};

}  // namespace

#ifdef _WIN32

namespace {

// The status a shell gives a program that Ctrl-C ended, as on Linux.
constexpr int kInterruptedStatus = 130;
std::atomic<int> g_presses{0};

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // closing, logoff: default
    if (g_presses.fetch_add(1) > 0) std::_Exit(kInterruptedStatus);
    if (const InterruptHook hook = g_hook.load()) hook();
    return TRUE;
}

}  // namespace

void InstallInterruptHandler(InterruptHook onFirstInterrupt) {
    g_hook.store(onFirstInterrupt);
    g_presses.store(0);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void RemoveInterruptHandler() { SetConsoleCtrlHandler(OnConsoleControl, FALSE); }

InterruptsHeldBack::InterruptsHeldBack() = default;
InterruptsHeldBack::~InterruptsHeldBack() = default;

#else

namespace {

void OnSigint(int) {
    if (const InterruptHook hook = g_hook.load()) hook();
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
    struct sigaction action {};
    action.sa_handler = OnSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;  // the second Ctrl-C ends the program at once
    for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

void RemoveInterruptHandler() {
    for (const int stop : kStopSignals) signal(stop, SIG_DFL);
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
