#pragma once
// Ctrl-C for qxr-flash, with one meaning on Linux and Windows: the first press calls the hook (which
// asks every engine to stop), the second ends the program at once, for a port that hangs in its
// driver. On Linux SIGTERM and SIGHUP (a closed terminal) call the hook the same way. The hook runs
// in a signal handler there, on Windows on the console's own thread: it may only touch lock-free
// atomics.
#include <cstddef>

namespace qxr {
class PortEngine;
}

namespace qxr::cli {

using InterruptHook = void (*)();

void InstallInterruptHandler(InterruptHook onFirstInterrupt);
// Ctrl-C ends the program again, as it did before.
void RemoveInterruptHandler();

// Threads started while this lives never take Ctrl-C themselves, so the hook does not run inside an
// engine's own thread. On Windows the console's thread takes it anyway; nothing to do there.
class InterruptsHeldBack {
  public:
    InterruptsHeldBack();
    ~InterruptsHeldBack();
    InterruptsHeldBack(const InterruptsHeldBack&) = delete;
    InterruptsHeldBack& operator=(const InterruptsHeldBack&) = delete;
};

// The engines Ctrl-C stops: the first Ctrl-C asks every running engine to stop and marks the run
// cancelled; the second one ends the program at once, for a port that hangs in its driver.
namespace cancel {
constexpr size_t kMaxPorts = 64;
void InstallSigintHandler();
void RestoreSigint();
bool Requested();

// While this lives, Ctrl-C is taken as above; when it goes (by any way out), Ctrl-C ends the
// program again.
class SigintScope {
  public:
    SigintScope() { InstallSigintHandler(); }
    ~SigintScope() { RestoreSigint(); }
    SigintScope(const SigintScope&) = delete;
    SigintScope& operator=(const SigintScope&) = delete;
};

// An engine in the table at place `index` for as long as this lives. A Ctrl-C that came before
// reaches the engine at once.
class Registration {
  public:
    Registration(size_t index, PortEngine& engine);
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

  private:
    size_t m_index;
};
}  // namespace cancel

}  // namespace qxr::cli
