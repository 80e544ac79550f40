#include "cli/FlashReport.h"

#include <algorithm>

#include "cli/StationFlow.h"
#include "cli/CliCommand.h"

namespace qxr::cli {
namespace {

ReportedPort FreshPort(PortLabel label) {
    ReportedPort port;
    port.label = std::move(label);
    return port;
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

FlashReporter::FlashReporter(ProgressStyle style, std::ostream& out, std::ostream& err,
                             std::vector<PortLabel> ports, Clock clock, WallClock wallClock)
    : m_context{out, err, std::move(clock), std::move(wallClock), m_ports, m_settings, {}} {
    m_context.begin = m_context.clock();
    for (PortLabel& label : ports) m_ports.push_back(FreshPort(std::move(label)));
    // Made after the ports: a style may size its own per-port state by them.
    m_style = MakeReportStyle(style, m_context);
}

void FlashReporter::Start(size_t index, int64_t bytesTotal, int packets) {
    std::lock_guard lock(m_mutex);
    ReportedPort& port = m_ports.at(index);
    // A station's port starts again for each unit: nothing of the last one carries over.
    std::string held = std::move(port.heldSerial);
    port = FreshPort(std::move(port.label));
    port.heldSerial = std::move(held);
    port.started = true;
    port.startTime = m_context.clock();
    port.total = bytesTotal;
    port.packets = packets;
    m_style->Started(port);
}

void FlashReporter::Phase(size_t index, EnginePhase phase) {
    std::lock_guard lock(m_mutex);
    ReportedPort& port = m_ports.at(index);
    // A link tried while the port waits (for a product, for it to go) is part of the wait, and so
    // is the version read that tells the unit just judged from the next one.
    if ((phase == EnginePhase::Linking && !port.note.empty()) || port.betweenUnits) return;
    port.phase = phase;
    port.phaseKnown = true;
    port.note.clear();
    port.noteIsVerdict = false;
    if (phase == EnginePhase::Sending && !port.sending) {
        port.sending = true;
        port.sendStart = m_context.clock();
    }
    m_style->PhaseChanged(port);
}

void FlashReporter::Packet(size_t index, int packet, int packets, int64_t bytesSent, int64_t bytesTotal) {
    std::lock_guard lock(m_mutex);
    ReportedPort& port = m_ports.at(index);
    const auto now = m_context.clock();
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
    m_style->PacketAcknowledged(port);
}

void FlashReporter::Retry(size_t index, const PacketRetry& retry) {
    std::lock_guard lock(m_mutex);
    ReportedPort& port = m_ports.at(index);
    ++port.retries;
    m_style->Retried(port, retry);
}

void FlashReporter::Waiting(size_t index, int secondsLeft) {
    std::lock_guard lock(m_mutex);
    ReportedPort& port = m_ports.at(index);
    // A station's port between units says what it waits for in its own note.
    if (secondsLeft < 0 && port.betweenUnits && !port.note.empty()) return;
    const bool first = port.note.empty();
    port.noteIsVerdict = false;
    port.note = secondsLeft < 0 ? std::string("waiting for a product")
                                : "reset the product now (" + std::to_string(secondsLeft) + " s left)";
    m_style->Waiting(port, secondsLeft, first);
}

void FlashReporter::BetweenUnits(ReportedPort& port, std::string note) {
    port.finished = false;
    port.note = std::move(note);
    port.noteIsVerdict = false;
    port.betweenUnits = true;
}

void FlashReporter::Note(size_t index, const std::string& text) {
    std::lock_guard lock(m_mutex);
    ReportedPort& port = m_ports.at(index);
    BetweenUnits(port, text);
    m_style->NoteShown(port);
}

void FlashReporter::HeldSerial(size_t index, const std::string& serial, bool show) {
    std::lock_guard lock(m_mutex);
    ReportedPort& port = m_ports.at(index);
    if (port.heldSerial == serial) return;
    port.heldSerial = serial;
    // A port in its unit's run shows its progress; the serial shows again with its next note.
    if (show && !serial.empty() && port.betweenUnits) m_style->NoteShown(port);
}

void FlashReporter::PortAway(size_t index) {
    std::lock_guard lock(m_mutex);
    ReportedPort& port = m_ports.at(index);
    BetweenUnits(port, "waiting for " + port.label.name + " to come back");
    m_style->PortAway(port);
}

void FlashReporter::PortBack(size_t index) {
    std::lock_guard lock(m_mutex);
    m_style->PortBack(m_ports.at(index));
}

void FlashReporter::StationCount(int passed, int count) {
    std::lock_guard lock(m_mutex);
    m_style->StationCounted(passed, count);
}

void FlashReporter::PortStopped(size_t index, int failures) {
    std::lock_guard lock(m_mutex);
    ReportedPort& port = m_ports.at(index);
    BetweenUnits(port, "stopped: " + FailureRunText(failures));
    m_style->PortStopped(port, failures);
}

void FlashReporter::ResultCommandFailed(size_t index, int unit, const std::string& failure) {
    std::lock_guard lock(m_mutex);
    ReportedPort& port = m_ports.at(index);
    // Kept after what to do with the product, so the operator sees both.
    port.note += (port.note.empty() ? "" : "; ") + failure;
    m_style->ResultCommandFailed(port, unit, failure);
}

void FlashReporter::PortWarning(size_t index, const std::string& text) {
    std::lock_guard lock(m_mutex);
    (void)m_ports.at(index);
    m_style->Error("qxr-flash: " + text);
}

void FlashReporter::StationMessage(const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_style->StationSaid(text);
}

void FlashReporter::UnitResult(size_t index, int unit, const Outcome& outcome, const std::string& serial) {
    std::lock_guard lock(m_mutex);
    ReportedPort& port = m_ports.at(index);
    // A unit stopped by Ctrl-C neither passed nor failed: it is cut short, its product half done.
    const Verdict verdict = outcome.code == OutcomeCode::Cancelled ? Verdict::Cancelled
                            : outcome.Succeeded()                  ? Verdict::Pass
                                                                   : Verdict::Fail;
    const char* word = verdict == Verdict::Pass ? "PASS" : verdict == Verdict::Fail ? "FAIL" : "CANCELLED";
    port.verdict = verdict;
    port.serial = serial;
    port.verdictHead = std::string(word) + " unit " + std::to_string(unit);
    port.verdictCause = verdict == Verdict::Fail ? ShortCause(outcome) : std::string();
    if (!port.notRecorded.empty())
        port.verdictCause += (port.verdictCause.empty() ? "" : ", ") + std::string("not recorded");
    BetweenUnits(port, verdict == Verdict::Pass ? "remove the product" : "put it aside");
    port.noteIsVerdict = true;
    // Heard across the bench, whatever the screen shows.
    if (m_settings.bell && verdict == Verdict::Fail) m_context.err << '\a' << std::flush;
    m_style->UnitJudged(port, unit, outcome);
}

void FlashReporter::Message(size_t index, DeviceMessage message, const std::string& text) {
    std::lock_guard lock(m_mutex);
    const ReportedPort& port = m_ports.at(index);
    if (port.betweenUnits) return;
    m_style->DeviceSaid(port, message, text);
}

void FlashReporter::Finish(size_t index, const Outcome& outcome, RunStage stage) {
    std::lock_guard lock(m_mutex);
    ReportedPort& port = m_ports.at(index);
    // A port told twice keeps the time of the first; one that never started took none.
    if (!port.finished)
        port.seconds =
            port.started ? std::chrono::duration<double>(m_context.clock() - port.startTime).count() : 0;
    port.finished = true;
    port.outcome = outcome;
    port.exitStatus = ExitStatusFor(outcome, stage);
    if (!port.notRecorded.empty()) port.exitStatus = std::max(port.exitStatus, kExitNotRecorded);
    port.retries = std::max(port.retries, outcome.retries);
    if (outcome.code == OutcomeCode::Complete) port.sent = port.total = std::max<int64_t>(outcome.bytes, port.total);
    m_style->Finished(port, outcome);
}

void FlashReporter::NotRecorded(size_t index, const std::string& cause) {
    std::lock_guard lock(m_mutex);
    ReportedPort& port = m_ports.at(index);
    port.notRecorded = cause;
    port.exitStatus = std::max(port.exitStatus, kExitNotRecorded);
    // An error, not progress: standard error in every style, --quiet and --json included.
    m_style->Error("qxr-flash: " + port.label.name + ": " + cause);
}

void FlashReporter::ImageRefused(const std::string& hexPath, const Outcome& outcome) {
    std::lock_guard lock(m_mutex);
    for (ReportedPort& port : m_ports) {
        port.finished = true;
        port.outcome = outcome;
        port.exitStatus = ExitStatusFor(outcome, RunStage::Opening);
    }
    m_style->ImageRefused(hexPath, outcome);
}

void FlashReporter::Redraw() {
    std::lock_guard lock(m_mutex);
    m_style->Redraw();
}

int FlashReporter::Conclude() {
    std::lock_guard lock(m_mutex);
    int status = kExitOk;
    for (const ReportedPort& port : m_ports) status = std::max(status, port.exitStatus);
    m_style->Conclude(status);
    return status;
}

}  // namespace qxr::cli
