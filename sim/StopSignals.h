#pragma once
// TERM, INT and HUP as a simulator process stops on them: they set a flag, and are held back
// except while its loop waits, so none falls between a check of the flag and the wait.
#include <signal.h>

#include <csignal>

namespace qxr::sim {

// Installs the handler and blocks the signals; the mask to wait with (ppoll, pselect), which lets
// them through. The flag is set once one has come.
sigset_t HoldStopSignals(volatile std::sig_atomic_t* flag);

}  // namespace qxr::sim
