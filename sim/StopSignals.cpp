/*
 * Routes TERM, INT and HUP to a handler that sets the caller's flag, and keeps them blocked except
 * under the returned wait mask.
 */
#include "sim/StopSignals.h"

namespace qxr::sim {
namespace {

volatile std::sig_atomic_t* g_flag = nullptr;

void RequestStop(int) {
    if (g_flag) *g_flag = 1;
}

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

sigset_t HoldStopSignals(volatile std::sig_atomic_t* flag) {
    g_flag = flag;
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signal : kStopSignals) sigaddset(&stopSignals, signal);
    sigset_t waitMask;
    // The previous mask is saved and then has the stop signals taken out, giving the mask to wait
    // with.
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) {
        sigdelset(&waitMask, signal);
        sigaction(signal, &action, nullptr);
    }
    return waitMask;
}

}  // namespace qxr::sim
