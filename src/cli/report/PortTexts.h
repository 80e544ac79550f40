#pragma once
// The words qxr-flash uses for a port and its run, shared by the output styles, the summary table
// and the station.
#include <chrono>
#include <cstdint>
#include <string>

#include "cli/PortLabel.h"
#include "cli/report/ReportedPort.h"
#include "protocol/EngineEvents.h"

namespace qxr::cli {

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

// "COM7 (/dev/ttyUSB0)", or the name alone when the port has no other device.
std::string PortWithDevice(const PortLabel& label);

// 0..100; 0 while the total is unknown.
int Percent(int64_t sent, int64_t total);
// Bytes a second from the start of sending to the last packet.
double SendRate(const ReportedPort& port);
std::string RateText(double bytesPerSecond);      // "5.6 kB/s"
std::string MinutesSeconds(double seconds);       // "1:05"
std::string Formatted(const char* format, double value);  // one number with a printf format: "%.1f s"

// "42% 43008 of 102400 bytes, 5.6 kB/s, 0:10 left, 1 retry"
std::string ProgressText(const ReportedPort& port);
// DescribePortOutcome, and that the run was not recorded when so.
std::string OutcomeText(const ReportedPort& port);
// The note as a port's line shows it: the verdict with what to do, or the state of the port with
// the last verdict after it.
std::string NoteText(const ReportedPort& port);

// A station's verdict on one unit, for standard output: "10:15:02  COM7  unit 8  FAIL  <why>",
// with PASS and FAIL in colour when `colour`, and the record's failure when it was not written.
std::string UnitLine(const ReportedPort& port, int unit, const Outcome& outcome,
                     std::chrono::system_clock::time_point now, bool colour);

}  // namespace qxr::cli
