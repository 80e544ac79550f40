#pragma once
// One port's update, as flash and station run it on the port's own thread (PortSession), and its
// record in updates.log.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/FlashReport.h"
#include "cli/Interrupt.h"
#include "cli/PortSession.h"
#include "protocol/EngineEvents.h"
#include "record/UpdateRecord.h"
#include "record/WireTrace.h"
#include "update/PortEngine.h"

namespace qxr::cli {

// The engine's progress events as the reporter's, for port `index`. Outcomes are left out: an
// online run has two operations, and the port's outcome is the runner's to decide.
class ReporterObserver : public EngineObserver {
  public:
    ReporterObserver(FlashReporter& reporter, size_t index) : m_reporter(reporter), m_index(index) {}

    void OnPhase(EnginePhase phase) override { m_reporter.Phase(m_index, phase); }
    void OnPacketAcknowledged(int packet, int packets, int64_t bytesSent, int64_t bytesTotal) override {
        m_reporter.Packet(m_index, packet, packets, bytesSent, bytesTotal);
    }
    void OnRetry(const PacketRetry& retry) override { m_reporter.Retry(m_index, retry); }
    void OnWaitingForProduct(int secondsLeft) override { m_reporter.Waiting(m_index, secondsLeft); }
    void OnDeviceMessage(DeviceMessage message, const std::string& text) override {
        m_reporter.Message(m_index, message, text);
    }

  private:
    FlashReporter& m_reporter;
    size_t m_index;
};

// How long --verify tries to link again after the end command: the product restarts meanwhile.
constexpr int64_t kVerifyLinkMs = 5000;
// A dry run's outcome: the port opened and closed, nothing sent.
constexpr char kDryRunText[] = "opened and closed, nothing sent";

struct PortJob {
    size_t index = 0;
    PortLabel label;
    PortAddress address;
    std::string portsHere;  // as PortTarget's
    uint32_t baud = 0;
    uint8_t kind = 0;
    uint8_t channel = 0;  // kind 5 passive: inner or wifi; else 0
    bool online = false;
    int32_t moduleAddress = 0;
    FirmwareVersion version;
    bool checkReplies = true;
    bool replyTiming = true;
    bool earlySync = true;
    uint32_t commandPauseMs = 0;
    UpdateImage image;
    int packets = 0;
    std::string hexPath;
    std::filesystem::path recordFolder;  // updates.log goes here; empty: no folder could be found
    int64_t waitMs = PortEngine::kWaitOnce;  // how long the first link waits for the product
    bool verify = false;                     // read the version back after the update
    bool dryRun = false;                     // open and close the port, send nothing
    std::string serial;   // the unit's serial number, for its record; empty when none was given
    std::string jobName;  // the job file that released the image, for the record; empty: none
};

// The port a job runs on.
inline PortTarget TargetOf(const PortJob& job) {
    return PortTarget{job.index, job.label, job.address, job.portsHere};
}

// The settings a job runs its port with.
PortSettings SettingsOf(const PortJob& job);
// The task that runs `job` on its port, from opening to the record, reporting to `reporter` (and
// to `trace`, when given).
EngineTask UpdateTask(const PortJob& job, FlashReporter& reporter, TraceWriter* trace);

// One update on an engine whose port is open: waits for the product when asked, updates it and,
// with `job.verify`, reads its version back. The outcome of the whole.
Outcome UpdateOnePort(PortEngine& engine, const PortJob& job);

// The observers of one port: the reporter's, and the trace's when there is a trace.
class PortObservers {
  public:
    PortObservers(FlashReporter& reporter, size_t index, TraceWriter* trace, const std::string& port);
    EngineObserver* Get() { return &m_all; }
    // One more observer of the port's events, for as long as this lives.
    void Add(EngineObserver* observer) { m_all.Add(observer); }

  private:
    ReporterObserver m_toReporter;
    std::unique_ptr<TraceObserver> m_toTrace;
    FanOutObserver m_all;
};

// The update's facts for updates.log, for a run that reached its port; `unit` and the station's
// names when a station made it.
struct RecordExtras {
    int unit = 0;
    std::string station;
    std::string operatorName;
    int attempt = 0;  // a unit's try when it may be tried again; 0 for none
};
// Appends the run to updates.log. When it could not be written, the line that says so: "cannot
// write the record to /path/updates.log: Permission denied".
[[nodiscard]] std::optional<std::string> RecordRun(const PortJob& job,
                                                   std::chrono::system_clock::time_point started,
                                                   const Outcome& outcome, const RecordExtras& extras = {},
                                                   UpdateRecord* written = nullptr);

}  // namespace qxr::cli
