#pragma once
// What qxr-flash flash and station show while their ports run and when they are done. The engines of
// several ports report from their own threads; every call here takes one lock, so lines never
// interleave. The reporter keeps each port's state, its exit status and whether its run was
// recorded; how that is shown is its style's (cli/report): JSON events, plain lines, live lines or
// quiet, chosen once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/FlashOptions.h"
#include "cli/PortLabel.h"
#include "cli/report/PortTexts.h"  // ShortCause, DescribePortOutcome, ColourWanted, DeviceMessageName
#include "cli/report/ReportStyle.h"
#include "cli/report/ReportedPort.h"
#include "protocol/EngineEvents.h"
#include "update/PortEngine.h"

namespace qxr::cli {

// Where a port stood when its outcome came: a PortError while opening means the port could not be
// had at all, which the exit status tells apart from a line that failed during the run.
enum class RunStage { Opening, Running };

// The exit status one port's outcome gives.
int ExitStatusFor(const Outcome& outcome, RunStage stage);

class FlashReporter {
  public:
    using Clock = ReportContext::Clock;
    using WallClock = ReportContext::WallClock;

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
    void SetLineWidth(size_t columns) { m_settings.lineWidth = columns; }
    // Live style: standard output is the same terminal, so the summary table replaces the port
    // lines at the end instead of repeating what they say.
    void SetTableReplacesLiveLines(bool replaces) { m_settings.tableReplacesLines = replaces; }
    // A station's verdicts in green (PASS) and red (FAIL): on the live lines, and on the unit lines
    // of standard output; each only where that stream is a terminal that shows colour.
    void SetColours(bool liveLines, bool unitLines) {
        m_settings.colourLive = liveLines;
        m_settings.colourUnits = unitLines;
    }
    // A station rings the terminal's bell (on standard error) at every FAIL.
    void SetBell(bool bell) { m_settings.bell = bell; }

    // A station's ports run unit after unit: the port shows `text` ("waiting for a product",
    // "waiting for COM8 to come back"), and after it the last unit's verdict until the next unit
    // starts.
    void Note(size_t port, const std::string& text);
    // A station's verdict on one unit, on standard output: the time, the port, the unit's number,
    // PASS, FAIL and its cause, or CANCELLED. The port's live line reads "PASS unit 7: remove the
    // product" or "FAIL unit 8 (<cause>): put it aside" until the next Note. `serial`: the unit's,
    // when it has one, on its line and in its JSON event.
    void UnitResult(size_t port, int unit, const Outcome& outcome, const std::string& serial = {});
    // The serial port `port` holds for its next unit (empty: none), scanned ahead or withdrawn: shown
    // with the port's note in every style ("COM7: QX-0042  put the product down").
    // `show`: said at once where the style says each change (plain lines, JSON); a note said right
    // after shows it anyway. Taking it away (the unit began) says nothing: the unit's run shows.
    void HeldSerial(size_t port, const std::string& serial, bool show = true);
    // A station's port lost its device: the line reads "waiting for COM8 to come back" (JSON: a
    // port-away event), until PortBack (JSON: port-back) when it is open again.
    void PortAway(size_t port);
    void PortBack(size_t port);
    // A station with a count to reach: after each pass, the units passed on every port together.
    // Live style: a status line below the ports, "37 of 200 passed"; plain lines: that line on
    // standard error; JSON: a count event.
    void StationCount(int passed, int count);
    // A station's port gives up after `failures` failures in a row: its line reads "stopped: 3
    // failures in a row: check the fixture", and standard error "qxr-flash: COM7 stopped: ..."
    // (JSON: a port-stopped event too).
    void PortStopped(size_t port, int failures);
    // The command after unit `unit` failed (`failure`: "after-unit command failed with exit code
    // 3: ..."): on the port's line after its verdict, and on standard error (JSON: a
    // result-command event). The unit's verdict stands.
    void ResultCommandFailed(size_t port, int unit, const std::string& failure);
    // An error about the port that is no run's outcome, on standard error in every style:
    // "qxr-flash: " and the text.
    void PortWarning(size_t port, const std::string& text);
    // What a station says to its operator about no one port (its scanner asks which port a serial
    // is for), on standard error in every style: "qxr-flash: " and the text (JSON: a
    // station-message event too).
    void StationMessage(const std::string& text);

    // Live style: draws the port lines again when something changed since the last drawing. The
    // command calls it a few times a second, so a fast line costs no more drawing than a slow one.
    void Redraw();

    // After every port has finished: the summary table (or the end event) and the exit status, the
    // highest of any port.
    int Conclude();

  private:
    // The port's state after a note that stands for the port between two units.
    void BetweenUnits(ReportedPort& port, std::string note);

    std::mutex m_mutex;
    std::vector<ReportedPort> m_ports;
    ReportSettings m_settings;
    ReportContext m_context;
    std::unique_ptr<ReportStyle> m_style;
};

}  // namespace qxr::cli
