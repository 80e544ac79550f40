#include "cli/Interrupt.h"

#include <atomic>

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

}  // namespace qxr::cli
