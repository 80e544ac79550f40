// Measures what a WaitForAck that runs into its time-out costs: wall time and the process's CPU
// time, once with the port closed and once with an open port whose peer stays silent, on the
// core's event loop. A loop that polls the event loop until the deadline runs last, for comparison.
//
//   bench_wait_cpu [timeoutMs]     (default 5000)
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/AsioEventLoop.h"
#include "platform/SerialPortComm.h"
#include "protocol/CommandExchange.h"
#include "protocol/LinkState.h"

namespace {

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

template <typename Wait>
void Measure(const char* label, Wait wait) {
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = ProcessCpuMs();
    const bool acked = wait();
    const double cpuMs = ProcessCpuMs() - cpu0;
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("%-28s acked=%d wall=%8.1f ms cpu=%8.2f ms (%.3f%% of one core)\n", label, acked, wallMs,
                cpuMs, 100.0 * cpuMs / wallMs);
}

void MeasureAckWait(const char* label, qxr::AsioEventLoop& loop, qxr::Comm& com, uint32_t timeoutMs) {
    qxr::LinkState state;
    qxr::CommandExchange exchange(state, com, loop);
    Measure(label, [&] {
        exchange.SendCommand(0x82, 0, nullptr);
        return exchange.WaitForAck(timeoutMs);
    });
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t timeoutMs =
        argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : qxr::kPacketAckTimeoutMs;
    qxr::AsioEventLoop loop;

    qxr::SerialPortComm closedPort(loop);
    MeasureAckWait("closed port", loop, closedPort, timeoutMs);

    // A pseudo-terminal whose master end never answers: the port is open and its read pending.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    const std::string slave = ptsname(master);
    qxr::SerialPortComm silentPort(loop);
    silentPort.SetAddress({"COM1", slave});
    silentPort.StartComm();
    MeasureAckWait("open port, silent peer", loop, silentPort, timeoutMs);
    silentPort.StopComm();
    close(master);

    Measure("polling loop (reference)", [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) loop.ServeEvents(0);
        return false;
    });
    return 0;
}
