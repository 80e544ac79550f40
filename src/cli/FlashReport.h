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
#include "record/JsonLine.h"
#include "record/TimeText.h"  // ClockTimeText on plain lines, IsoTimeText on JSON events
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

// A failure's cause in a few words, for a live line: DescribeOutcome without the device's message or
// the system's words: "device error 3 at packet 2 of 5", "link lost at packet 4 of 5".
std::string ShortCause(const Outcome& outcome);

// Whether a stream that is a terminal (`terminal`) shows colour: not where NO_COLOR is set to
// anything (no-color.org) or the terminal is a dumb one.
bool ColourWanted(bool terminal, const char* noColor, const char* term);

// A stable word for a device message, for machines: "receive-check-error", ...
const char* DeviceMessageName(DeviceMessage message);

// "COM7 (/dev/ttyUSB0): packet 50 of 196 not acknowledged after 4 attempts"; for a port that could
// not be opened the system's cause: "COM7 (/dev/ttyUSB0): busy".
std::string DescribePortOutcome(const PortLabel& label, const Outcome& outcome);

class FlashReporter {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    FlashReporter(ProgressStyle style, std::ostream& out, std::ostream& err, std::vector<PortLabel> ports,
                  Clock clock = std::chrono::steady_clock::now,
                  WallClock wallClock = std::chrono::system_clock::now);

    // The events of port `port` (an index into the labels), from any thread.
    void Start(size_t port, int64_t bytesTotal, int packets);
    void Phase(size_t port, EnginePhase phase);
    void Packet(size_t port, int packet, int packets, int64_t bytesSent, int64_t bytesTotal);
    void Retry(size_t port, const PacketRetry& retry);
    // The first link is being tried again until the product answers: `secondsLeft` of the wait,
    // or -1 for a wait without end (a station waiting for its next product).
    void Waiting(size_t port, int secondsLeft);
    void Message(size_t port, DeviceMessage message, const std::string& text);
    void Finish(size_t port, const Outcome& outcome, RunStage stage);
    // The run's record could not be written (`cause`: "cannot write the record to ...: ..."): said
    // on standard error at once in every style, kept with the port's outcome (live line, table,
    // JSON, a station's unit line) and the port's exit status becomes kExitNotRecorded. Told
    // between Start and Finish (or UnitResult).
    void NotRecorded(size_t port, const std::string& cause);

    // The image was refused before any port was touched: every port ends with `outcome`.
    void ImageRefused(const std::string& hexPath, const Outcome& outcome);

    // Live style: port lines are cut to this many columns, so none wraps and the next drawing
    // goes back over exactly as many lines as it drew; 0 for no limit.
    void SetLineWidth(size_t columns) { m_width = columns; }
    // Live style: standard output is the same terminal, so the summary table replaces the port
    // lines at the end instead of repeating what they say.
    void SetTableReplacesLiveLines(bool replaces) { m_tableReplacesLines = replaces; }
    // A station's verdicts in green (PASS) and red (FAIL): on the live lines, and on the unit lines
    // of standard output; each only where that stream is a terminal that shows colour.
    void SetColours(bool liveLines, bool unitLines) {
        m_colourLive = liveLines;
        m_colourUnits = unitLines;
    }
    // A station rings the terminal's bell (on standard error) at every FAIL.
    void SetBell(bool bell) { m_bell = bell; }

    // A station's ports run unit after unit: the port shows `text` ("waiting for a product",
    // "waiting for COM8 to come back"), and after it the last unit's verdict until the next unit
    // starts.
    void Note(size_t port, const std::string& text);
    // A station's verdict on one unit, on standard output: the time, the port, the unit's number,
    // PASS, FAIL and its cause, or CANCELLED. The port's live line reads "PASS unit 7: remove the
    // product" or "FAIL unit 8 (<cause>): put it aside" until the next Note.
    void UnitResult(size_t port, int unit, const Outcome& outcome);
    // A station's port lost its device: the line reads "waiting for COM8 to come back" (JSON: a
    // port-away event), until PortBack (JSON: port-back) when it is open again.
    void PortAway(size_t port);
    void PortBack(size_t port);
    // An error about the port that is no run's outcome, on standard error in every style:
    // "qxr-flash: " and the text.
    void PortWarning(size_t port, const std::string& text);

    // Live style: draws the port lines again when something changed since the last drawing. The
    // command calls it a few times a second, so a fast line costs no more drawing than a slow one.
    void Redraw();

    // After every port has finished: the summary table (or the end event) and the exit status, the
    // highest of any port.
    int Conclude();

  private:
    enum class Verdict { None, Pass, Fail, Cancelled };

    struct PortState {
        PortLabel label;
        // A station's last unit, shown until the next one starts.
        Verdict verdict = Verdict::None;
        std::string verdictHead;   // "PASS unit 7"
        std::string verdictCause;  // "device error 3 at packet 2 of 5"; empty for a pass
        bool noteIsVerdict = false;  // the note is what to do with the unit just judged
        // A station's port between two units: probing for the product, waiting for the port. What
        // the device says to those probes is no news; the unit's verdict said it.
        bool betweenUnits = false;
        EnginePhase phase = EnginePhase::Linking;
        bool phaseKnown = false;
        bool started = false;
        std::string note;  // shown instead of the progress while it is set (waiting)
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
        std::string notRecorded;  // why the run's record is missing; empty when it was written
        int exitStatus = 0;
        double seconds = 0;
    };

    double Seconds(const PortState& port) const;
    double Rate(const PortState& port) const;  // bytes a second from the start of sending to the last packet
    std::string ProgressText(const PortState& port) const;
    // The live line, giving up its less important fields (retries, bytes, rate, bar) before the
    // percentage and the time left when `width` is too narrow for all of them.
    std::string LiveLine(const PortState& port, size_t width) const;
    void JsonEvent(const std::string& object);
    // A plain progress line on standard error, with the time of day in front.
    void PlainLine(const std::string& text);
    std::string PortPrefix(const PortState& port) const;
    // DescribePortOutcome, and that the run was not recorded when so.
    std::string OutcomeText(const PortState& port) const;
    // The note as the live line shows it: the verdict with what to do, or the state of the port
    // with the last verdict after it.
    std::string NoteText(const PortState& port) const;
    // The live line with its verdict in colour.
    std::string Coloured(const std::string& line, const PortState& port) const;
    // Live style: a line above the port lines, which are then drawn again below it.
    void Above(const std::string& line);
    void DrawLocked();

    ProgressStyle m_style;
    std::ostream& m_out;
    std::ostream& m_err;
    Clock m_clock;
    WallClock m_wallClock;
    std::chrono::steady_clock::time_point m_begin;
    std::mutex m_mutex;
    std::vector<PortState> m_ports;
    bool m_dirty = false;
    size_t m_drawnLines = 0;
    size_t m_width = 0;
    bool m_tableReplacesLines = false;
    bool m_colourLive = false;
    bool m_colourUnits = false;
    bool m_bell = false;
};

}  // namespace qxr::cli
