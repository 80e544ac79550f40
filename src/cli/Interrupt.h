#pragma once
// Ctrl-C for qxr-flash, with one meaning on Linux and Windows: the first press calls the hook (which
// asks every engine to stop), a later one ends the program at once, for a port that hangs in its
// driver, but never while a unit's record is still to be written (RecordPending): then it only says
// that the program ends as soon as it is. On Linux SIGTERM and SIGHUP (a closed terminal, which
// sends two) count the same way; on Windows, closing the console window waits for those records
// too. The hook runs in a signal handler there, on Windows on the console's own thread: it may only
// touch lock-free atomics.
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

// While one of these lives, a run's record is still to be written: no signal ends the program.
class RecordPending {
  public:
    RecordPending();
    ~RecordPending();
    RecordPending(const RecordPending&) = delete;
    RecordPending& operator=(const RecordPending&) = delete;
};
// Records still to be written now.
int RecordsPending();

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
