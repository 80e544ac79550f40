#pragma once
// What qxr-flash knows of each port while it reports, the same for every output style, and what
// every style is handed to write with.
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/PortLabel.h"
#include "protocol/EngineEvents.h"

namespace qxr::cli {

// A station's verdict on the unit just done.
enum class Verdict { None, Pass, Fail, Cancelled };

struct ReportedPort {
    PortLabel label;
    // A station's last unit, shown until the next one starts.
    Verdict verdict = Verdict::None;
    std::string verdictHead;     // "PASS unit 7"
    std::string verdictCause;    // "device error 3 at packet 2 of 5"; empty for a pass
    std::string serial;          // the judged unit's serial number; empty when none was scanned
    std::string heldSerial;      // the serial scanned for the port's next unit; empty when none
    bool noteIsVerdict = false;  // the note is what to do with the unit just judged
    // A station's port between two units: probing for the product, waiting for the port. What the
    // device says to those probes is no news; the unit's verdict said it.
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
    Outcome outcome;
    std::string notRecorded;  // why the run's record is missing; empty when it was written
    int exitStatus = 0;
    double seconds = 0;
};

// How the command set the report up for the terminal it writes to.
struct ReportSettings {
    size_t lineWidth = 0;             // live lines are cut to this many columns; 0 for no limit
    bool tableReplacesLines = false;  // the summary table takes the live lines' place at the end
    bool colourLive = false;          // PASS and FAIL in colour on the live lines
    bool colourUnits = false;         // ... and on the unit lines of standard output
    bool bell = false;                // the terminal's bell at every FAIL
};

// What every style writes to and reads from. The ports are the reporter's; a style reads them with
// the reporter's lock held, as every call into a style is made.
struct ReportContext {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    std::ostream& out;
    std::ostream& err;
    Clock clock;
    WallClock wallClock;
    const std::vector<ReportedPort>& ports;
    const ReportSettings& settings;
    std::chrono::steady_clock::time_point begin;
};

}  // namespace qxr::cli
