#include "cli/FlashReport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "record/JsonLine.h"
#include "record/TimeText.h"

namespace qxr::cli {
namespace {

using namespace std::chrono_literals;

constexpr auto kLineInterval = 1s;  // plain lines: at most one a second per port between the 10% marks
constexpr int kBarWidth = 20;

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string Prefix(const PortLabel& label) {
    // A port given by its device path is its own device.
    return label.device.empty() || label.device == label.name ? label.name
                                                               : label.name + " (" + label.device + ")";
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string MinutesSeconds(double seconds) {
    const auto whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string RateText(double bytesPerSecond) { return Format("%.1f kB/s", bytesPerSecond / 1000.0); }

int Percent(int64_t sent, int64_t total) {
    if (total <= 0) return 0;
    return static_cast<int>(std::min<int64_t>(sent, total) * 100 / total);
}

}  // namespace

int ExitStatusFor(const Outcome& outcome, RunStage stage) {
    if (outcome.Succeeded()) return kExitOk;
    switch (outcome.code) {
        case OutcomeCode::Refused:
            return kExitImageRefused;
        case OutcomeCode::Cancelled:
            return kExitCancelled;
        case OutcomeCode::PortError:
            // A port that cannot be had is the bench's problem; one that fails mid-run is the line's.
            return stage == RunStage::Opening ? kExitPortUnavailable : kExitFailed;
        default:
            return kExitFailed;
    }
}

std::string ShortCause(const Outcome& outcome) {
    Outcome brief = outcome;
    // The system's words on a lost port name the port again; the live line has it in front.
    if (brief.code == OutcomeCode::PortLost) brief.detail.clear();
    std::string text = DescribeOutcome(brief);
    if (brief.code == OutcomeCode::DeviceError && !brief.detail.empty()) {
        const std::string message = " (" + brief.detail + ")";
        if (const size_t at = text.find(message); at != std::string::npos) text.erase(at, message.size());
    }
    return text.substr(0, text.find('\n'));
}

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

std::string DescribePortOutcome(const PortLabel& label, const Outcome& outcome) {
    if (outcome.code == OutcomeCode::PortError) {
        const std::vector<std::string> lines = SplitLines(outcome.detail);
        // The port's own cause already names the port and its device; the first line is the
        // general "cannot open" the window shows, which says less.
        for (size_t i = 1; i < lines.size(); ++i)
            if (lines[i].starts_with(label.name + " ") || lines[i].starts_with(label.name + ":"))
                return lines[i];
        std::string joined;
        for (const std::string& line : lines) joined += (joined.empty() ? "" : ": ") + line;
        return Prefix(label) + ": " + (joined.empty() ? "cannot be opened" : joined);
    }
    // A cause from the port layer names the port itself; said once, in front, is enough.
    std::string description = DescribeOutcome(outcome);
    const std::string inner = ": " + Prefix(label) + ": ";
    if (const size_t at = description.find(inner); at != std::string::npos)
        description.replace(at, inner.size(), ": ");
    return Prefix(label) + ": " + description;
}

FlashReporter::FlashReporter(ProgressStyle style, std::ostream& out, std::ostream& err,
                             std::vector<PortLabel> ports, Clock clock, WallClock wallClock)
    : m_style(style),
      m_out(out),
      m_err(err),
      m_clock(std::move(clock)),
      m_wallClock(std::move(wallClock)),
      m_begin(m_clock()) {
    for (PortLabel& label : ports) {
        m_ports.emplace_back();
        m_ports.back().label = std::move(label);
    }
}

double FlashReporter::Seconds(const PortState& port) const {
    if (port.finished) return port.seconds;
    if (!port.started) return 0;
    return std::chrono::duration<double>(m_clock() - port.startTime).count();
}

double FlashReporter::Rate(const PortState& port) const {
    if (!port.sending) return 0;
    const double seconds = std::chrono::duration<double>(port.lastPacket - port.sendStart).count();
    return seconds > 0 ? static_cast<double>(port.sent) / seconds : 0;
}

std::string FlashReporter::ProgressText(const PortState& port) const {
    std::string text = std::to_string(Percent(port.sent, port.total)) + "% " + std::to_string(port.sent) +
                       " of " + std::to_string(port.total) + " bytes";
    const double rate = Rate(port);
    if (rate > 0) {
        text += ", " + RateText(rate) + ", " +
                MinutesSeconds(static_cast<double>(port.total - port.sent) / rate) + " left";
    }
    return text + ", " + std::to_string(port.retries) + (port.retries == 1 ? " retry" : " retries");
}

std::string FlashReporter::LiveLine(const PortState& port, size_t width) const {
    if (port.finished) return OutcomeText(port) + Format(", %.1f s", port.seconds);
    std::string line = port.label.name + ": ";
    if (!port.note.empty()) return line + NoteText(port);
    if (!port.started) return line + "waiting";
    if (!port.phaseKnown && !port.sending) return line + "starting";
    if (port.phase != EnginePhase::Sending && !port.sending) return line + PhaseName(port.phase);
    const int filled = Percent(port.sent, port.total) * kBarWidth / 100;
    // The fields in order on the line, each with its rank: the lowest goes first when the line
    // does not fit, so the time left stays longest, then the percentage.
    struct Field {
        std::string text;
        int rank;
    };
    std::vector<Field> fields;
    fields.push_back({"[" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kBarWidth - filled), '.') + "]",
                      3});
    fields.push_back({std::to_string(Percent(port.sent, port.total)) + "%", 8});
    fields.push_back({std::to_string(port.sent) + " of " + std::to_string(port.total) + " bytes,", 1});
    const double rate = Rate(port);
    if (rate > 0) {
        fields.push_back({RateText(rate) + ",", 2});
        fields.push_back({MinutesSeconds(static_cast<double>(port.total - port.sent) / rate) + " left,", 9});
    }
    fields.push_back({std::to_string(port.retries) + (port.retries == 1 ? " retry" : " retries"), 0});
    auto joined = [&] {
        std::string text = line;
        for (size_t i = 0; i < fields.size(); ++i) text += (i ? " " : "") + fields[i].text;
        // No comma after the last field.
        if (!text.empty() && text.back() == ',') text.pop_back();
        return text;
    };
    std::string text = joined();
    while (width > 1 && text.size() >= width && fields.size() > 1) {
        const auto lowest = std::min_element(fields.begin(), fields.end(),
                                             [](const Field& a, const Field& b) { return a.rank < b.rank; });
        fields.erase(lowest);
        text = joined();
    }
    return text;
}

std::string FlashReporter::PortPrefix(const PortState& port) const { return port.label.name + ": "; }

std::string FlashReporter::NoteText(const PortState& port) const {
    if (port.noteIsVerdict) {
        std::string text = port.verdictHead;
        if (!port.verdictCause.empty()) text += " (" + port.verdictCause + ")";
        return text + ": " + port.note;
    }
    if (port.verdict == Verdict::None || port.note.empty()) return port.note;
    return port.note + " (last: " + port.verdictHead + ")";
}

std::string FlashReporter::Coloured(const std::string& line, const PortState& port) const {
    if (!m_colourLive || (port.verdict != Verdict::Pass && port.verdict != Verdict::Fail)) return line;
    const size_t at = line.find(port.verdictHead);
    if (at == std::string::npos) return line;  // cut off by a narrow terminal
    // The whole verdict while it is news; later only its head after the port's state.
    const size_t end = port.noteIsVerdict ? line.size() : std::min(line.size(), at + port.verdictHead.size());
    const char* colour = port.verdict == Verdict::Pass ? "\x1b[1;32m" : "\x1b[1;31m";
    return line.substr(0, at) + colour + line.substr(at, end - at) + "\x1b[0m" + line.substr(end);
}

std::string FlashReporter::OutcomeText(const PortState& port) const {
    return DescribePortOutcome(port.label, port.outcome) + (port.notRecorded.empty() ? "" : ", not recorded");
}

void FlashReporter::PlainLine(const std::string& text) {
    m_err << ClockTimeText(m_wallClock()) << ' ' << text << '\n' << std::flush;
}

void FlashReporter::JsonEvent(const std::string& object) {
    // The time first, so every event reads alike; flushed at once: line-station software acts on
    // each event as it comes.
    m_out << "{\"time\":\"" << IsoTimeText(m_wallClock()) << "\"," << object.substr(1) << '\n'
          << std::flush;
}

void FlashReporter::DrawLocked() {
    if (m_drawnLines > 0) m_err << "\x1b[" << m_drawnLines << 'F';
    for (const PortState& port : m_ports) {
        std::string line = LiveLine(port, m_width);
        if (m_width > 1 && line.size() >= m_width) line.resize(m_width - 1);
        m_err << "\x1b[2K" << Coloured(line, port) << '\n';
    }
    m_drawnLines = m_ports.size();
    m_dirty = false;
    m_err << std::flush;
}

void FlashReporter::Above(const std::string& line) {
    if (m_drawnLines > 0) m_err << "\x1b[" << m_drawnLines << "F\x1b[J";
    m_drawnLines = 0;
    m_err << line << '\n';
    DrawLocked();
}

void FlashReporter::Start(size_t index, int64_t bytesTotal, int packets) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
    // A station's port starts again for each unit: nothing of the last one carries over.
    PortLabel label = std::move(port.label);
    port = PortState{};
    port.label = std::move(label);
    port.started = true;
    port.startTime = m_clock();
    port.lastLine = port.startTime;  // the start line counts as the 0% line
    port.lastDecile = 0;
    port.total = bytesTotal;
    port.packets = packets;
    switch (m_style) {
        case ProgressStyle::Json:
            JsonEvent(JsonLine()
                          .Text("event", "start")
                          .Text("port", port.label.name)
                          .Text("device", port.label.device)
                          .Number("bytes", bytesTotal)
                          .Number("packets", packets)
                          .Str());
            break;
        case ProgressStyle::Lines:
            PlainLine(Prefix(port.label) + ": " + std::to_string(bytesTotal) + " bytes in " +
                      std::to_string(packets) + " packets");
            break;
        case ProgressStyle::Live:
            m_dirty = true;
            break;
        case ProgressStyle::Quiet:
            break;
    }
}

void FlashReporter::Phase(size_t index, EnginePhase phase) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
    // A link tried while the port waits (for a product, for it to go) is part of the wait.
    if (phase == EnginePhase::Linking && !port.note.empty()) return;
    port.phase = phase;
    port.phaseKnown = true;
    port.note.clear();
    port.noteIsVerdict = false;
    if (phase == EnginePhase::Sending && !port.sending) {
        port.sending = true;
        port.sendStart = m_clock();
    }
    if (m_style == ProgressStyle::Json)
        JsonEvent(JsonLine()
                      .Text("event", "phase")
                      .Text("port", port.label.name)
                      .Text("phase", PhaseName(phase))
                      .Str());
    else if (m_style == ProgressStyle::Lines)
        PlainLine(PortPrefix(port) + PhaseName(phase));
    m_dirty = true;
}

void FlashReporter::Packet(size_t index, int packet, int packets, int64_t bytesSent, int64_t bytesTotal) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
    const auto now = m_clock();
    if (!port.sending) {
        // No sending phase was reported: the rate counts from the port's start instead.
        port.sending = true;
        port.sendStart = port.started ? port.startTime : now;
    }
    port.lastPacket = now;
    port.packet = packet;
    port.packets = packets;
    port.sent = std::min(bytesSent, bytesTotal);
    port.total = bytesTotal;
    switch (m_style) {
        case ProgressStyle::Json:
            JsonEvent(JsonLine()
                          .Text("event", "progress")
                          .Text("port", port.label.name)
                          .Number("packet", packet)
                          .Number("packets", packets)
                          .Number("bytes", port.sent)
                          .Number("total", bytesTotal)
                          .Number("percent", Percent(port.sent, bytesTotal))
                          .Fixed("rate", Rate(port), 0)
                          .Number("retries", port.retries)
                          .Str());
            break;
        case ProgressStyle::Lines: {
            const int decile = Percent(port.sent, bytesTotal) / 10;
            if (decile != port.lastDecile || now - port.lastLine >= kLineInterval) {
                port.lastDecile = decile;
                port.lastLine = now;
                PlainLine(PortPrefix(port) + ProgressText(port));
            }
            break;
        }
        case ProgressStyle::Live:
            m_dirty = true;
            break;
        case ProgressStyle::Quiet:
            break;
    }
}

void FlashReporter::Retry(size_t index, const PacketRetry& retry) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
    ++port.retries;
    const std::string attempt = "attempt " + std::to_string(retry.attempt) + " of " + std::to_string(retry.attempts);
    if (m_style == ProgressStyle::Json)
        JsonEvent(JsonLine()
                      .Text("event", "retry")
                      .Text("port", port.label.name)
                      .Number("packet", retry.packet)
                      .Number("attempt", retry.attempt)
                      .Number("attempts", retry.attempts)
                      .Text("cause", RetryCauseName(retry.cause))
                      .Str());
    else if (m_style == ProgressStyle::Lines)
        PlainLine(PortPrefix(port) + "packet " + std::to_string(retry.packet) +
                  (retry.cause == RetryCause::NoAnswer
                       ? " not acknowledged, " + attempt
                       : " sent again: its answer may be one an earlier send is owed, " + attempt));
    m_dirty = true;
}

void FlashReporter::Waiting(size_t index, int secondsLeft) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
    const bool first = port.note.empty();
    port.noteIsVerdict = false;
    port.note = secondsLeft < 0 ? std::string("waiting for a product")
                                : "reset the product now (" + std::to_string(secondsLeft) + " s left)";
    if (m_style == ProgressStyle::Json) {
        // A wait without end (a station between products) would be a line a second for nothing.
        if (secondsLeft >= 0 || first) {
            JsonLine line;
            line.Text("event", "waiting").Text("port", port.label.name);
            if (secondsLeft >= 0) line.Number("seconds_left", secondsLeft);
            JsonEvent(line.Str());
        }
    } else if (m_style == ProgressStyle::Lines && first) {
        // Once a wait: a log needs no line a second.
        PlainLine(PortPrefix(port) + port.note);
    }
    m_dirty = true;
}

void FlashReporter::Note(size_t index, const std::string& text) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
    port.finished = false;
    port.note = text;
    port.noteIsVerdict = false;
    port.betweenUnits = true;
    if (m_style == ProgressStyle::Lines) PlainLine(PortPrefix(port) + text);
    m_dirty = true;
}

void FlashReporter::PortAway(size_t index) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
    port.finished = false;
    port.note = "waiting for " + port.label.name + " to come back";
    port.noteIsVerdict = false;
    port.betweenUnits = true;
    if (m_style == ProgressStyle::Lines) PlainLine(PortPrefix(port) + port.note);
    // Line-station software learns that the port is away, not only that no product comes.
    if (m_style == ProgressStyle::Json)
        JsonEvent(JsonLine()
                      .Text("event", "port-away")
                      .Text("port", port.label.name)
                      .Text("device", port.label.device)
                      .Str());
    m_dirty = true;
}

void FlashReporter::PortBack(size_t index) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
    if (m_style == ProgressStyle::Json)
        JsonEvent(JsonLine()
                      .Text("event", "port-back")
                      .Text("port", port.label.name)
                      .Text("device", port.label.device)
                      .Str());
}

void FlashReporter::PortWarning(size_t index, const std::string& text) {
    std::lock_guard lock(m_mutex);
    (void)m_ports.at(index);
    const std::string line = "qxr-flash: " + text;
    if (m_style == ProgressStyle::Live)
        Above(line);
    else
        m_err << line << '\n' << std::flush;
}

void FlashReporter::UnitResult(size_t index, int unit, const Outcome& outcome) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
    // A unit stopped by Ctrl-C neither passed nor failed: it is cut short, its product half done.
    const Verdict verdict = outcome.code == OutcomeCode::Cancelled ? Verdict::Cancelled
                            : outcome.Succeeded()                  ? Verdict::Pass
                                                                   : Verdict::Fail;
    const char* word = verdict == Verdict::Pass ? "PASS" : verdict == Verdict::Fail ? "FAIL" : "CANCELLED";
    port.verdict = verdict;
    port.verdictHead = std::string(word) + " unit " + std::to_string(unit);
    port.verdictCause = verdict == Verdict::Fail ? ShortCause(outcome) : std::string();
    if (!port.notRecorded.empty())
        port.verdictCause += (port.verdictCause.empty() ? "" : ", ") + std::string("not recorded");
    port.note = verdict == Verdict::Pass ? "remove the product" : "put it aside";
    port.noteIsVerdict = true;
    port.betweenUnits = true;
    port.finished = false;
    m_dirty = true;
    // Heard across the bench, whatever the screen shows.
    if (m_bell && verdict == Verdict::Fail) m_err << '\a' << std::flush;
    if (m_style == ProgressStyle::Json) {
        JsonLine line;
        line.Text("event", "unit")
            .Text("port", port.label.name)
            .Number("unit", unit)
            .Text("result", verdict == Verdict::Pass   ? "pass"
                            : verdict == Verdict::Fail ? "fail"
                                                       : "cancelled")
            .Text("outcome", OutcomeName(outcome.code))
            .Text("text", DescribeOutcome(outcome))
            .Bool("recorded", port.notRecorded.empty());
        if (!port.notRecorded.empty()) line.Text("record_error", port.notRecorded);
        JsonEvent(line.Str());
        return;
    }
    std::string shownWord = word;
    if (m_colourUnits && verdict != Verdict::Cancelled)
        shownWord = (verdict == Verdict::Pass ? "\x1b[1;32m" : "\x1b[1;31m") + shownWord + "\x1b[0m";
    std::string text = ClockTimeText(m_wallClock()) + "  " + port.label.name + "  unit " +
                       std::to_string(unit) + "  " + shownWord;
    if (verdict == Verdict::Fail) text += "  " + DescribeOutcome(outcome);
    // The product may be fine, but nobody can trace it: the verdict's line says so with the cause.
    if (!port.notRecorded.empty()) text += "  NOT RECORDED: " + port.notRecorded;
    // The live lines are on the same terminal, as a rule: the verdict goes above them.
    if (m_style == ProgressStyle::Live && m_drawnLines > 0) {
        m_err << "\x1b[" << m_drawnLines << "F\x1b[J" << std::flush;
        m_drawnLines = 0;
    }
    m_out << text << '\n' << std::flush;
    if (m_style == ProgressStyle::Lines) PlainLine(PortPrefix(port) + NoteText(port));
    if (m_style == ProgressStyle::Live) DrawLocked();
}

void FlashReporter::Message(size_t index, DeviceMessage message, const std::string& text) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
    if (port.betweenUnits) return;
    switch (m_style) {
        case ProgressStyle::Json:
            JsonEvent(JsonLine()
                          .Text("event", "device-message")
                          .Text("port", port.label.name)
                          .Text("message", DeviceMessageName(message))
                          .Text("text", text)
                          .Str());
            break;
        case ProgressStyle::Lines:
            PlainLine(PortPrefix(port) + text);
            break;
        case ProgressStyle::Live:
            Above(port.label.name + ": " + text);
            break;
        case ProgressStyle::Quiet:
            break;
    }
}

void FlashReporter::Finish(size_t index, const Outcome& outcome, RunStage stage) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
    port.seconds = Seconds(port);
    port.finished = true;
    port.outcome = outcome;
    port.exitStatus = ExitStatusFor(outcome, stage);
    if (!port.notRecorded.empty()) port.exitStatus = std::max(port.exitStatus, kExitNotRecorded);
    port.retries = std::max(port.retries, outcome.retries);
    if (outcome.code == OutcomeCode::Complete)
        port.sent = port.total = std::max<int64_t>(outcome.bytes, port.total);
    const std::string description = DescribePortOutcome(port.label, outcome);
    const std::string cause = OutcomeCause(outcome);
    // A complete update over a line that needed many resends: the line wants mending all the same.
    const std::string lineNote = LineFitNote(outcome);
    switch (m_style) {
        case ProgressStyle::Json: {
            JsonLine line;
            line.Text("event", "outcome")
                .Text("port", port.label.name)
                .Text("device", port.label.device)
                .Text("outcome", OutcomeName(outcome.code))
                .Text("text", description)
                .Number("exit", port.exitStatus)
                .Number("bytes", port.sent)
                .Number("total", port.total)
                .Number("retries", port.retries)
                .Fixed("seconds", port.seconds, 3);
            if (outcome.packet > 0) line.Number("packet", outcome.packet).Number("packets", outcome.packets);
            if (outcome.attempts > 0) line.Number("attempts", outcome.attempts);
            if (outcome.linkStep > 0) line.Number("link_step", outcome.linkStep);
            if (outcome.code == OutcomeCode::DeviceError) line.Number("device_code", outcome.deviceCode);
            // A port's detail starts with the window's general "cannot open" text; the cause is
            // what a log needs.
            if (outcome.code == OutcomeCode::PortError)
                line.Text("detail", description);
            else if (!outcome.detail.empty())
                line.Text("detail", outcome.detail);
            if (!cause.empty()) line.Text("cause", cause);
            if (!lineNote.empty()) line.Text("line_note", lineNote);
            line.Bool("recorded", port.notRecorded.empty());
            if (!port.notRecorded.empty()) line.Text("record_error", port.notRecorded);
            JsonEvent(line.Str());
            break;
        }
        case ProgressStyle::Quiet:
            break;  // all of them at the end, in the order the ports were given
        case ProgressStyle::Lines:
            if (!outcome.Succeeded())
                m_err << "qxr-flash: " << description << '\n' << (cause.empty() ? "" : "  " + cause + "\n")
                      << std::flush;
            else
                PlainLine(description);
            if (!lineNote.empty()) PlainLine("  " + lineNote);
            break;
        case ProgressStyle::Live:
            // The port's line says it now, and the table at the end: no third time above them.
            if (!cause.empty()) Above("qxr-flash: " + port.label.name + ": " + cause);
            if (!lineNote.empty()) Above(port.label.name + ": " + lineNote);
            m_dirty = true;
            break;
    }
}

void FlashReporter::NotRecorded(size_t index, const std::string& cause) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
    port.notRecorded = cause;
    port.exitStatus = std::max(port.exitStatus, kExitNotRecorded);
    // An error, not progress: standard error in every style, --quiet and --json included.
    const std::string line = "qxr-flash: " + port.label.name + ": " + cause;
    if (m_style == ProgressStyle::Live)
        Above(line);
    else
        m_err << line << '\n' << std::flush;
    m_dirty = true;
}

void FlashReporter::ImageRefused(const std::string& hexPath, const Outcome& outcome) {
    std::lock_guard lock(m_mutex);
    for (PortState& port : m_ports) {
        port.finished = true;
        port.outcome = outcome;
        port.exitStatus = ExitStatusFor(outcome, RunStage::Opening);
        if (m_style == ProgressStyle::Json)
            JsonEvent(JsonLine()
                          .Text("event", "outcome")
                          .Text("port", port.label.name)
                          .Text("device", port.label.device)
                          .Text("outcome", OutcomeName(outcome.code))
                          .Text("text", hexPath + ": " + outcome.detail)
                          .Number("exit", port.exitStatus)
                          .Text("detail", outcome.detail)
                          .Str());
    }
    if (m_style != ProgressStyle::Json)
        m_err << "qxr-flash: " << hexPath << ": " << outcome.detail << '\n' << std::flush;
}

void FlashReporter::Redraw() {
    std::lock_guard lock(m_mutex);
    if (m_style == ProgressStyle::Live && m_dirty) DrawLocked();
}

int FlashReporter::Conclude() {
    std::lock_guard lock(m_mutex);
    int status = kExitOk;
    for (const PortState& port : m_ports) status = std::max(status, port.exitStatus);
    const bool anyStarted =
        std::any_of(m_ports.begin(), m_ports.end(), [](const PortState& p) { return p.started; });
    switch (m_style) {
        case ProgressStyle::Json: {
            const auto complete = std::count_if(m_ports.begin(), m_ports.end(),
                                                [](const PortState& p) { return p.exitStatus == kExitOk; });
            JsonEvent(JsonLine()
                          .Text("event", "end")
                          .Number("exit", status)
                          .Number("ports", static_cast<int64_t>(m_ports.size()))
                          .Number("complete", complete)
                          .Fixed("seconds", std::chrono::duration<double>(m_clock() - m_begin).count(), 3)
                          .Str());
            return status;
        }
        case ProgressStyle::Quiet:
            for (const PortState& port : m_ports)
                if (port.finished && port.outcome.code != OutcomeCode::Refused)  // said once already
                    m_out << OutcomeText(port) << '\n';
            m_out << std::flush;
            return status;
        case ProgressStyle::Live:
            if (anyStarted && m_tableReplacesLines && m_drawnLines > 0) {
                // The table below says what the lines say.
                m_err << "\x1b[" << m_drawnLines << "F\x1b[J" << std::flush;
                m_drawnLines = 0;
            } else {
                DrawLocked();
            }
            break;
        case ProgressStyle::Lines:
            break;
    }
    if (!anyStarted) return status;  // nothing ran: the error said it all

    // The table: port, outcome, bytes, time, retries; the outcome column as wide as its longest row.
    std::vector<std::array<std::string, 5>> rows = {{"port", "outcome", "bytes", "time", "retries"}};
    for (const PortState& port : m_ports) {
        // The port has its own column: the cause alone.
        std::string outcome = OutcomeText(port);
        if (const std::string prefix = Prefix(port.label) + ": "; outcome.starts_with(prefix))
            outcome.erase(0, prefix.size());
        rows.push_back({port.label.name, outcome, std::to_string(port.sent), Format("%.1f s", port.seconds),
                        std::to_string(port.retries)});
    }
    std::array<size_t, 5> widths{};
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            const bool rightAligned = c >= 2;  // numbers
            const std::string pad(widths[c] - row[c].size(), ' ');
            line +=
                (c ? "  " : "") + (rightAligned ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : ""));
        }
        m_out << line << '\n';
    }
    m_out << std::flush;
    return status;
}

}  // namespace qxr::cli
