// qxr-devsim: the simulated product on a pseudo-terminal, for running the real program against it.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "sim/DevSimArgs.h"
#include "sim/DeviceSimulator.h"
#include "sim/PtyDevice.h"
#include "sim/StopSignals.h"

namespace {

// Set to 1 by the stop handler; Run's loop checks it.
volatile std::sig_atomic_t g_stop = 0;

}  // namespace

int main(int argc, char** argv) {
    using namespace qxr::sim;
    DevSimConfig config;
    try {
        config = ParseDevSimArgs(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ArgError& error) {
        std::fprintf(stderr, "qxr-devsim: %s\n", error.what());
        // Exit status 2 means a bad command line, and 1 a failure while opening or running.
        return 2;
    }
    if (config.help) {
        std::fputs(DevSimUsage().c_str(), stdout);
        return 0;
    }
    if (config.version) {
        std::puts("qxr-devsim " QXR_VERSION);
        return 0;
    }

    // Held before the device opens, so a signal that comes during Open stays pending until Run's
    // first wait.
    sigset_t waitMask = HoldStopSignals(&g_stop);
    try {
        DeviceSimulator simulator(config.sim);
        PtyDevice device(simulator, config.pty);
        device.Open();
        // The slave path and then the config line are flushed to stdout before serving starts, so
        // a reader sees them while Run is still running.
        std::printf("%s\n%s\n", device.SlavePath().c_str(), device.ConfigLine().c_str());
        std::fflush(stdout);
        device.Run(&g_stop, &waitMask);
        // An image write error the simulator recorded fails the process even after a normal stop.
        if (!simulator.ImageWriteError().empty()) {
            std::fprintf(stderr, "qxr-devsim: %s\n", simulator.ImageWriteError().c_str());
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qxr-devsim: %s\n", error.what());
        return 1;
    }
    return 0;
}
