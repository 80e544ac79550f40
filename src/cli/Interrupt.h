#pragma once
// Ctrl-C for qxr-flash, with one meaning on Linux and Windows: the first press calls the hook (which
// asks every engine to stop), the second ends the program at once, for a port that hangs in its
// driver. On Linux SIGTERM and SIGHUP (a closed terminal) call the hook the same way. The hook runs
// in a signal handler there, on Windows on the console's own thread: it may only touch lock-free
// atomics.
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

}  // namespace qxr::cli
