#pragma once
// One home for how every command runs its ports: each port's engine on a thread of its own, with
// the core's event loop and serial port made on that thread, the engine in Ctrl-C's table, the
// command's settings applied, its task run and the port closed (written bytes first) on every way
// out of the task. So the waits of one port never hold another.
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/FlashReport.h"
#include "platform/PortAddress.h"
#include "protocol/EngineEvents.h"
#include "update/PortEngine.h"

namespace qxr::cli {

// One port as a command reaches it: its place in the report, its address (resolved once, where the
// command read it) and how reports show it.
struct PortTarget {
    size_t index = 0;
    PortLabel label;
    PortAddress address;
    // The ports of this machine ("COM7, COM33"), kept when the port's device was not there as the
    // command began, for the message that says so; else empty.
    std::string portsHere;
};

// What a command does with one port's engine, on that port's thread. The port is not open yet.
using EngineTask = std::function<void(PortEngine& engine)>;

class PortSessions {
  public:
    PortSessions();
    // Waits for the ports' threads, should Run not have been reached.
    ~PortSessions();
    PortSessions(const PortSessions&) = delete;
    PortSessions& operator=(const PortSessions&) = delete;

    void Add(const PortTarget& target, const PortSettings& settings, EngineTask task);
    // Starts every port's thread, with Ctrl-C held back from them so its handler never runs inside
    // an engine's own thread, and waits for all; `tick`, when given, runs every 100 ms meanwhile
    // (the live lines).
    void Run(const std::function<void()>& tick = {});

  private:
    struct Port;
    std::vector<std::unique_ptr<Port>> m_ports;
};

// Opens the target's port at `baud` unless Ctrl-C came first; when it failed because the port's
// device is not on the machine (COM40 with no /dev/ttyUSB7), the cause goes on with the ports
// there are: "COM40 (/dev/ttyUSB7): No such file or directory; the ports here: COM7".
Outcome OpenTarget(PortEngine& engine, const PortTarget& target, uint32_t baud);

}  // namespace qxr::cli
