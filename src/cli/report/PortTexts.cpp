/*
 * Builds the texts that the report styles, the summary tables and the station share: a port's name
 * with its device, its outcome with the port named only once, its progress with percent, rate and
 * time left, its note, and a station's verdict line for one unit. Outcome texts start from
 * DescribeOutcome and are then trimmed of a repeated port name or a device message. Progress texts
 * read the counters and times kept in ReportedPort. No function keeps state between calls;
 * UnitLine is handed its time of day.
 */
#include "cli/report/PortTexts.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

#include "record/TimeText.h"

namespace qxr::cli {
namespace {

// Splits on '\n' only: a '\r' before it stays in the line, a trailing newline adds no empty last
// line, and an empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace

// Works on a copy, so the caller's outcome keeps its detail. For a device error the device's
// message, " (detail)", is cut out where it first appears, and only the first line of what is left
// is kept.
std::string ShortCause(const Outcome& outcome) {
    Outcome brief = outcome;
    // The system's words on a lost port name the port again; the live line has it in front.
    if (brief.code == OutcomeCode::PortLost) brief.detail.clear();
    std::string text = DescribeOutcome(brief);
    if (brief.code == OutcomeCode::DeviceError && !brief.detail.empty()) {
        const std::string message = " (" + brief.detail + ")";
        if (const size_t at = text.find(message); at != std::string::npos) text.erase(at, message.size());
    }
    // Without a newline find gives npos, and substr(0, npos) keeps the whole text.
    return text.substr(0, text.find('\n'));
}

// Checked in order: not a terminal, then NO_COLOR, then TERM. An empty NO_COLOR counts as unset,
// and an unset TERM counts as able to show colour; only exactly "dumb" turns it off.
bool ColourWanted(bool terminal, const char* noColor, const char* term) {
    if (!terminal) return false;
    if (noColor != nullptr && *noColor != '\0') return false;
    return term == nullptr || std::string_view(term) != "dumb";
}

const char* DeviceMessageName(DeviceMessage message) {
    switch (message) {
        case DeviceMessage::ReceiveCheckError:
            return "receive-check-error";
        case DeviceMessage::FlashCheckError:
            return "flash-check-error";
        case DeviceMessage::StartCheckError:
            return "start-check-error";
        case DeviceMessage::HardwareAsksForUpdate:
            return "hardware-asks-for-update";
        case DeviceMessage::SecondLinkFailed:
            return "second-link-failed";
        case DeviceMessage::ReadFlagFailed:
            return "read-flag-failed";
        case DeviceMessage::EncryptionFlag:
            return "encryption-flag";
        case DeviceMessage::Version:
            return "version";
        case DeviceMessage::TestAnswered:
            return "test-answered";
    }
    return "unknown";
}

// Name "COM7" with device "/dev/ttyUSB0" gives "COM7 (/dev/ttyUSB0)"; an empty device, or one
// equal to the name, gives "COM7".
std::string PortWithDevice(const PortLabel& label) {
    // A port given by its device path is its own device.
    return label.device.empty() || label.device == label.name ? label.name
                                                               : label.name + " (" + label.device + ")";
}

std::string DescribePortOutcome(const PortLabel& label, const Outcome& outcome) {
    if (outcome.code == OutcomeCode::PortError) {
        // Lines after the first are searched for one that starts with the port's name followed by
        // a blank or a colon; the first such line is returned as it stands.
        const std::vector<std::string> lines = SplitLines(outcome.detail);
        // The port's own cause already names the port and its device; the first line is the
        // general "cannot open" the window shows, which says less.
        for (size_t i = 1; i < lines.size(); ++i)
            if (lines[i].starts_with(label.name + " ") || lines[i].starts_with(label.name + ":"))
                return lines[i];
        std::string joined;
        // Without a matching line, every line is joined with ": ", so "cannot open" and "busy"
        // give "cannot open: busy"; an empty detail gives "cannot be opened".
        for (const std::string& line : lines) joined += (joined.empty() ? "" : ": ") + line;
        return PortWithDevice(label) + ": " + (joined.empty() ? "cannot be opened" : joined);
    }
    // A cause from the port layer names the port itself; said once, in front, is enough.
    std::string description = DescribeOutcome(outcome);
    // Only the first occurrence is replaced: "link lost: COM7 (/dev/ttyUSB0): read failed" becomes
    // "link lost: read failed", which is then returned as "COM7 (/dev/ttyUSB0): link lost: read
    // failed".
    const std::string inner = ": " + PortWithDevice(label) + ": ";
    if (const size_t at = description.find(inner); at != std::string::npos)
        description.replace(at, inner.size(), ": ");
    return PortWithDevice(label) + ": " + description;
}

int Percent(int64_t sent, int64_t total) {
    if (total <= 0) return 0;
    // Sent is clamped to the total, so the result never exceeds 100. Example: 43008 of 102400
    // gives 4300800 / 102400 = 42.
    return static_cast<int>(std::min<int64_t>(sent, total) * 100 / total);
}

double SendRate(const ReportedPort& port) {
    if (!port.sending) return 0;
    // The rate is measured up to the last packet rather than to now, so it holds still between
    // packets. Not sending, or no time elapsed, gives 0, which ProgressText treats as an unknown
    // rate.
    const double seconds = std::chrono::duration<double>(port.lastPacket - port.sendStart).count();
    return seconds > 0 ? static_cast<double>(port.sent) / seconds : 0;
}

std::string Formatted(const char* format, double value) {
    char text[64];
    // A longer text is cut to 63 characters.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string MinutesSeconds(double seconds) {
    // Rounds to the nearest second: 64.6 gives 65, shown as "1:05". Hours stay in the minutes:
    // 3700 gives "61:40".
    const auto whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// A kB is 1000 bytes: 5600 gives "5.6 kB/s".
std::string RateText(double bytesPerSecond) { return Formatted("%.1f kB/s", bytesPerSecond / 1000.0); }

std::string ProgressText(const ReportedPort& port) {
    std::string text = std::to_string(Percent(port.sent, port.total)) + "% " + std::to_string(port.sent) +
                       " of " + std::to_string(port.total) + " bytes";
    const double rate = SendRate(port);
    // Rate and time left appear only with a known rate. Example: 500 of 1000 bytes at 100 B/s with
    // 2 retries gives "50% 500 of 1000 bytes, 0.1 kB/s, 0:05 left, 2 retries".
    if (rate > 0) {
        text += ", " + RateText(rate) + ", " +
                MinutesSeconds(static_cast<double>(port.total - port.sent) / rate) + " left";
    }
    // The singular is used only for exactly one; 0 gives "0 retries".
    return text + ", " + std::to_string(port.retries) + (port.retries == 1 ? " retry" : " retries");
}

std::string OutcomeText(const ReportedPort& port) {
    return DescribePortOutcome(port.label, port.outcome) + (port.notRecorded.empty() ? "" : ", not recorded");
}

std::string NoteText(const ReportedPort& port) {
    // Verdict form: head, then the cause in parentheses when there is one, then ": " and the note,
    // then "; next <serial>" when a serial is held that the note does not already mention.
    if (port.noteIsVerdict) {
        std::string text = port.verdictHead;
        if (!port.verdictCause.empty()) text += " (" + port.verdictCause + ")";
        text += ": " + port.note;
        // Scanned ahead for the unit that comes next.
        if (!port.heldSerial.empty() && port.note.find(port.heldSerial) == std::string::npos)
            text += "; next " + port.heldSerial;
        return text;
    }
    // The serial the port holds, before what it does; a note that names it already is left as it is.
    const bool named = port.heldSerial.empty() || port.note.find(port.heldSerial) != std::string::npos;
    // The held serial goes in front with two blanks unless it is empty or already in the note.
    // Example: "S1", "waiting", a last head of "PASS unit 7" give "S1  waiting (last: PASS unit
    // 7)".
    std::string text = named ? port.note : port.heldSerial + "  " + port.note;
    if (port.verdict == Verdict::None || port.note.empty()) return text;
    return text + " (last: " + port.verdictHead + ")";
}

std::string UnitLine(const ReportedPort& port, int unit, const Outcome& outcome,
                     std::chrono::system_clock::time_point now, bool colour) {
    std::string word = port.verdict == Verdict::Pass   ? "PASS"
                       : port.verdict == Verdict::Fail ? "FAIL"
                                                       : "CANCELLED";
    // ANSI bold green for PASS and bold red for FAIL, each followed by a reset; CANCELLED is never
    // coloured.
    if (colour && port.verdict != Verdict::Cancelled)
        word = (port.verdict == Verdict::Pass ? "\x1b[1;32m" : "\x1b[1;31m") + word + "\x1b[0m";
    std::string text = ClockTimeText(now) + "  " + port.label.name + "  unit " + std::to_string(unit) + "  " + word;
    if (!port.serial.empty()) text += "  serial " + port.serial;
    // Only a FAIL carries the outcome's description; PASS and CANCELLED lines end after the serial
    // or the NOT RECORDED part.
    if (port.verdict == Verdict::Fail) text += "  " + DescribeOutcome(outcome);
    // The product may be fine, but nobody can trace it: the verdict's line says so with the cause.
    if (!port.notRecorded.empty()) text += "  NOT RECORDED: " + port.notRecorded;
    return text;
}

}  // namespace qxr::cli
