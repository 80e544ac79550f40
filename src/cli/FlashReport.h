#pragma once
// What qxr-flash flash shows while its ports run and when they are done. The engines of several
// ports report from their own threads; every call here takes one lock, so lines never interleave.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/FlashOptions.h"
#include "protocol/EngineEvents.h"
#include "update/PortEngine.h"

namespace qxr::cli {

struct PortLabel {
    std::string name;    // as given: COM7
    std::string device;  // what it opens: /dev/ttyUSB0; empty when the name maps to none
};

// Where a port stood when its outcome came: a PortError while opening means the port could not be
// had at all, which the exit status tells apart from a line that failed during the run.
enum class RunStage { Opening, Running };

// The exit status one port's outcome gives.
int ExitStatusFor(const Outcome& outcome, RunStage stage);

// A stable word for a device message, for machines: "receive-check-error", ...
const char* DeviceMessageName(DeviceMessage message);

// "COM7 (/dev/ttyUSB0): packet 50 of 196 not acknowledged after 4 attempts"; for a port that could
// not be opened the system's cause: "COM7 (/dev/ttyUSB0): busy".
std::string DescribePortOutcome(const PortLabel& label, const Outcome& outcome);

class FlashReporter {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    FlashReporter(ProgressStyle style, std::ostream& out, std::ostream& err, std::vector<PortLabel> ports,
                  Clock clock = std::chrono::steady_clock::now);

    // The events of port `port` (an index into the labels), from any thread.
    void Start(size_t port, int64_t bytesTotal, int packets);
    void Phase(size_t port, EnginePhase phase);
    void Packet(size_t port, int packet, int packets, int64_t bytesSent, int64_t bytesTotal);
    void Retry(size_t port, int packet, int attempt);
    void Message(size_t port, DeviceMessage message, const std::string& text);
    void Finish(size_t port, const Outcome& outcome, RunStage stage);

    // The image was refused before any port was touched: every port ends with `outcome`.
    void ImageRefused(const std::string& hexPath, const Outcome& outcome);

    // Live style: port lines are cut to this many columns, so none wraps and the next drawing
    // goes back over exactly as many lines as it drew; 0 for no limit.
    void SetLineWidth(size_t columns) { m_width = columns; }

    // Live style: draws the port lines again when something changed since the last drawing. The
    // command calls it a few times a second, so a fast line costs no more drawing than a slow one.
    void Redraw();

    // After every port has finished: the summary table (or the end event) and the exit status, the
    // highest of any port.
    int Conclude();

  private:
    struct PortState {
        PortLabel label;
        EnginePhase phase = EnginePhase::Linking;
        bool phaseKnown = false;
        bool started = false;
        bool finished = false;
        std::chrono::steady_clock::time_point startTime{};
        std::chrono::steady_clock::time_point sendStart{};   // for the rate
        std::chrono::steady_clock::time_point lastPacket{};  // the rate holds still between packets
        bool sending = false;
        int64_t sent = 0;
        int64_t total = 0;
        int packet = 0;
        int packets = 0;
        int retries = 0;
        std::chrono::steady_clock::time_point lastLine{};
        int lastDecile = -1;
        Outcome outcome;
        int exitStatus = 0;
        double seconds = 0;
    };

    double Seconds(const PortState& port) const;
    double Rate(const PortState& port) const;  // bytes a second from the start of sending to the last packet
    std::string ProgressText(const PortState& port) const;
    std::string LiveLine(const PortState& port) const;
    void JsonEvent(const std::string& line);
    // Live style: a line above the port lines, which are then drawn again below it.
    void Above(const std::string& line);
    void DrawLocked();

    ProgressStyle m_style;
    std::ostream& m_out;
    std::ostream& m_err;
    Clock m_clock;
    std::chrono::steady_clock::time_point m_begin;
    std::mutex m_mutex;
    std::vector<PortState> m_ports;
    bool m_dirty = false;
    size_t m_drawnLines = 0;
    size_t m_width = 0;
};

}  // namespace qxr::cli
