// qxr-linerelay: a faulty serial line between the program and qxr-devsim, for testing what the
// program makes of flipped bits, lost and doubled bytes, stray bytes and stalls.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "sim/LineRelay.h"
#include "sim/StopSignals.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

}  // namespace

int main(int argc, char** argv) {
    using namespace qxr::sim;
    LineRelayOptions options;
    try {
        options = ParseLineRelayArgs(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const RelayArgError& error) {
        std::fprintf(stderr, "qxr-linerelay: %s\n", error.what());
        return 2;
    }
    if (options.help) {
        std::fputs(LineRelayUsage().c_str(), stdout);
        return 0;
    }
    sigset_t waitMask = HoldStopSignals(&g_stop);
    try {
        LineRelay relay(options);
        relay.Open();
        std::printf("%s\n%s\n", relay.SlavePath().c_str(), relay.ConfigLine().c_str());
        std::fflush(stdout);
        relay.Run(&g_stop, &waitMask);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qxr-linerelay: %s\n", error.what());
        return 1;
    }
    return 0;
}
