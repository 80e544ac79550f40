#include "cli/FlashReport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

#include "record/JsonLine.h"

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
    return label.device.empty() ? label.name : label.name + " (" + label.device + ")";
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
                             std::vector<PortLabel> ports, Clock clock)
    : m_style(style), m_out(out), m_err(err), m_clock(std::move(clock)), m_begin(m_clock()) {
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

std::string FlashReporter::LiveLine(const PortState& port) const {
    if (port.finished) {
        const std::string description = DescribePortOutcome(port.label, port.outcome);
        return description + Format(", %.1f s", port.seconds);
    }
    std::string line = port.label.name + ": ";
    if (!port.started) return line + "waiting";
    if (!port.phaseKnown && !port.sending) return line + "starting";
    if (port.phase != EnginePhase::Sending && !port.sending) return line + PhaseName(port.phase);
    const int filled = Percent(port.sent, port.total) * kBarWidth / 100;
    line += "[" + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] ";
    return line + ProgressText(port);
}

void FlashReporter::JsonEvent(const std::string& line) {
    // Flushed at once: line-station software acts on each event as it comes.
    m_out << line << '\n' << std::flush;
}

void FlashReporter::DrawLocked() {
    if (m_drawnLines > 0) m_err << "\x1b[" << m_drawnLines << 'F';
    for (const PortState& port : m_ports) {
        std::string line = LiveLine(port);
        if (m_width > 1 && line.size() >= m_width) line.resize(m_width - 1);
        m_err << "\x1b[2K" << line << '\n';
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
            m_err << Prefix(port.label) << ": " << bytesTotal << " bytes in " << packets << " packets\n"
                  << std::flush;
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
    port.phase = phase;
    port.phaseKnown = true;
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
        m_err << port.label.name << ": " << PhaseName(phase) << '\n' << std::flush;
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
                m_err << port.label.name << ": " << ProgressText(port) << '\n' << std::flush;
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

void FlashReporter::Retry(size_t index, int packet, int attempt) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
    ++port.retries;
    if (m_style == ProgressStyle::Json)
        JsonEvent(JsonLine()
                      .Text("event", "retry")
                      .Text("port", port.label.name)
                      .Number("packet", packet)
                      .Number("attempt", attempt)
                      .Str());
    else if (m_style == ProgressStyle::Lines)
        m_err << port.label.name << ": packet " << packet << " not acknowledged, attempt " << attempt
              << " of " << kPacketAttempts << '\n'
              << std::flush;
    m_dirty = true;
}

void FlashReporter::Message(size_t index, DeviceMessage message, const std::string& text) {
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports.at(index);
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
            m_err << port.label.name << ": " << text << '\n' << std::flush;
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
    port.retries = std::max(port.retries, outcome.retries);
    if (outcome.code == OutcomeCode::Complete)
        port.sent = port.total = std::max<int64_t>(outcome.bytes, port.total);
    const std::string description = DescribePortOutcome(port.label, outcome);
    const std::string cause = OutcomeCause(outcome);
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
            if (!outcome.detail.empty()) line.Text("detail", outcome.detail);
            if (!cause.empty()) line.Text("cause", cause);
            JsonEvent(line.Str());
            break;
        }
        case ProgressStyle::Quiet:
            m_out << description << '\n' << std::flush;
            break;
        case ProgressStyle::Lines:
            if (!outcome.Succeeded())
                m_err << "qxr-flash: " << description << '\n' << (cause.empty() ? "" : "  " + cause + "\n")
                      << std::flush;
            else
                m_err << description << '\n' << std::flush;
            break;
        case ProgressStyle::Live:
            if (!outcome.Succeeded()) Above("qxr-flash: " + description);
            if (!cause.empty()) Above("  " + cause);
            m_dirty = true;
            break;
    }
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
            return status;
        case ProgressStyle::Live:
            DrawLocked();
            break;
        case ProgressStyle::Lines:
            break;
    }
    if (!anyStarted) return status;  // nothing ran: the error said it all

    // The table: port, outcome, bytes, time, retries; the outcome column as wide as its longest row.
    std::vector<std::array<std::string, 5>> rows = {{"port", "outcome", "bytes", "time", "retries"}};
    for (const PortState& port : m_ports) {
        // The port has its own column: the cause alone.
        std::string outcome = DescribePortOutcome(port.label, port.outcome);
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
