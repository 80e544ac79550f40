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

sigset_t SigintOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void InstallInterruptHandler(InterruptHook onFirstInterrupt) {
    g_hook.store(onFirstInterrupt);
    struct sigaction action {};
    action.sa_handler = OnSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;  // the second Ctrl-C ends the program at once
    sigaction(SIGINT, &action, nullptr);
}

void RemoveInterruptHandler() { signal(SIGINT, SIG_DFL); }

InterruptsHeldBack::InterruptsHeldBack() {
    const sigset_t sigint = SigintOnly();
    pthread_sigmask(SIG_BLOCK, &sigint, nullptr);
}

InterruptsHeldBack::~InterruptsHeldBack() {
    const sigset_t sigint = SigintOnly();
    pthread_sigmask(SIG_UNBLOCK, &sigint, nullptr);
}

#endif

}  // namespace qxr::cli
