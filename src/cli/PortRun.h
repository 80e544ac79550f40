#pragma once
// One port's update on its own thread: its port, its event loop and its engine are made in that
// thread (a QSerialPort serves only the thread it lives in), so the waits of one port never hold
// another. Ctrl-C reaches every engine through a signal-safe table.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/PortNames.h"
#include "cli/FlashReport.h"
#include "protocol/EngineEvents.h"
#include "record/WireTrace.h"
#include "update/PortEngine.h"

class QThread;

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
    void OnRetry(int packet, int attempt) override { m_reporter.Retry(m_index, packet, attempt); }
    void OnDeviceMessage(DeviceMessage message, const std::string& text) override {
        m_reporter.Message(m_index, message, text);
    }

  private:
    FlashReporter& m_reporter;
    size_t m_index;
};

// Ctrl-C: the first one asks every running engine to stop and marks the run cancelled; the second
// one ends the program at once, for a port that hangs in its driver.
namespace cancel {
constexpr size_t kMaxPorts = 64;
void InstallSigintHandler();
void RestoreSigint();
bool Requested();
}  // namespace cancel

struct PortJob {
    size_t index = 0;
    PortLabel label;
    std::string commName;  // as the engine opens it: "\\.\COM7"
    PortNames::Resolver resolver;
    uint32_t baud = 0;
    uint8_t kind = 0;
    uint8_t channel = 0;  // kind 5 passive: inner or wifi; else 0
    bool online = false;
    int32_t moduleAddress = 0;
    FirmwareVersion version;
    bool checkReplies = true;
    uint32_t commandPauseMs = 0;
    UpdateImage image;
    int packets = 0;
    std::string hexPath;
    std::filesystem::path recordFolder;  // updates.log goes here; empty: no record
};

// The thread that runs `job` from opening the port to closing it, reporting to `reporter` (and to
// `trace`, when given). Not started yet.
std::unique_ptr<QThread> MakePortThread(const PortJob& job, FlashReporter& reporter, TraceWriter* trace);

}  // namespace qxr::cli
