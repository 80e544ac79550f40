#include "cli/PortSession.h"

#include <chrono>

#include "cli/Interrupt.h"
#include "cli/PortChoice.h"
#include "platform/AsioEventLoop.h"
#include "platform/SerialPortComm.h"

namespace qxr::cli {

struct PortSessions::Port {
    PortTarget target;
    PortSettings settings;
    EngineTask task;
    std::promise<void> done;
    std::thread thread;
};

namespace {

void RunOnPortThread(const PortTarget& target, const PortSettings& settings, const EngineTask& task) {
    // Made here, on the port's own thread: the loop serves this thread only.
    AsioEventLoop loop;
    SerialPortComm com(loop);
    PortEngine engine(com, loop);
    cancel::Registration registration(target.index, engine);
    engine.ApplySettings(settings);
    task(engine);
    // The task's observers are gone with it; the written bytes (the end command) leave before the
    // line closes.
    engine.SetObserver(nullptr);
    engine.ClosePort();
}

}  // namespace

PortSessions::PortSessions() = default;

PortSessions::~PortSessions() {
    for (const auto& port : m_ports)
        if (port->thread.joinable()) port->thread.join();
}

void PortSessions::Add(const PortTarget& target, const PortSettings& settings, EngineTask task) {
    auto port = std::make_unique<Port>();
    port->target = target;
    port->settings = settings;
    port->task = std::move(task);
    m_ports.push_back(std::move(port));
}

void PortSessions::Run(const std::function<void()>& tick) {
    constexpr auto kTick = std::chrono::milliseconds(100);  // the live lines; cheap, and smooth enough
    {
        const InterruptsHeldBack heldBack;
        for (const auto& port : m_ports)
            port->thread = std::thread([&port = *port] {
                RunOnPortThread(port.target, port.settings, port.task);
                port.done.set_value();
            });
    }
    // Only live lines need this thread awake; otherwise it sleeps until the ports are done.
    for (const auto& port : m_ports) {
        if (tick) {
            const std::future<void> finished = port->done.get_future();
            while (finished.wait_for(kTick) != std::future_status::ready) tick();
        }
        port->thread.join();
    }
}

Outcome OpenTarget(PortEngine& engine, const PortTarget& target, uint32_t baud) {
    if (engine.CancelRequested()) {
        Outcome cancelled;
        cancelled.code = OutcomeCode::Cancelled;
        return cancelled;
    }
    return WithPortsHere(engine.OpenPort(target.address, baud), target);
}

}  // namespace qxr::cli
