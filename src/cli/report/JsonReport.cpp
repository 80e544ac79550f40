/*
 * Turns each reporter callback into one event through m_events, with the port's COM name in every
 * per-port event so a reader can follow several ports on one stream. StationSaid and PortStopped
 * first run the base style's handling, so the operator still sees those on standard error.
 * NoteShown keeps the last note written for each port in m_lastNotes and skips repeats.
 * ImageRefused and Conclude read every port in the context at once, since they speak for the whole
 * run rather than one port.
 */
#include "cli/report/JsonReport.h"

#include <algorithm>

#include "cli/CliCommand.h"
#include "cli/report/PortTexts.h"

namespace qxr::cli {

// The events go to the context's standard output stream and take their times from the context's
// wall clock.
JsonReport::JsonReport(const ReportContext& context)
    : ReportStyle(context), m_events(context.out, context.wallClock) {}

// "bytes" here is the whole image (port.total), so later progress events can be read against it.
void JsonReport::Started(const ReportedPort& port) {
    m_events.Write("start", JsonLine()
                                .Text("port", port.label.name)
                                .Text("device", port.label.device)
                                .Number("bytes", port.total)
                                .Number("packets", port.packets));
}

void JsonReport::PhaseChanged(const ReportedPort& port) {
    m_events.Write("phase", JsonLine().Text("port", port.label.name).Text("phase", PhaseName(port.phase)));
}

// One event for every acknowledged packet, with no thinning; "percent" comes from bytes sent over
// total, and the rate is written with no decimals.
void JsonReport::PacketAcknowledged(const ReportedPort& port) {
    m_events.Write("progress", JsonLine()
                                   .Text("port", port.label.name)
                                   .Number("packet", port.packet)
                                   .Number("packets", port.packets)
                                   .Number("bytes", port.sent)
                                   .Number("total", port.total)
                                   .Number("percent", Percent(port.sent, port.total))
                                   .Fixed("rate", SendRate(port), 0)
                                   .Number("retries", port.retries));
}

void JsonReport::Retried(const ReportedPort& port, const PacketRetry& retry) {
    m_events.Write("retry", JsonLine()
                                .Text("port", port.label.name)
                                .Number("packet", retry.packet)
                                .Number("attempt", retry.attempt)
                                .Number("attempts", retry.attempts)
                                .Text("cause", RetryCauseName(retry.cause)));
}

// A negative secondsLeft means a wait with no end: only its first call gives an event, and that
// one has no seconds_left field. A countdown from 5 instead gives an event for each second, each
// with its seconds_left.
void JsonReport::Waiting(const ReportedPort& port, int secondsLeft, bool firstOfWait) {
    // A wait without end (a station between products) would be a line a second for nothing.
    if (secondsLeft < 0 && !firstOfWait) return;
    JsonLine fields;
    fields.Text("port", port.label.name);
    if (secondsLeft >= 0) fields.Number("seconds_left", secondsLeft);
    m_events.Write("waiting", fields);
}

void JsonReport::DeviceSaid(const ReportedPort& port, DeviceMessage message, const std::string& text) {
    m_events.Write("device-message", JsonLine()
                                         .Text("port", port.label.name)
                                         .Text("message", DeviceMessageName(message))
                                         .Text("text", text));
}

// Optional fields are added only when their value is set, so a reader must treat a missing key as
// not applicable rather than zero.
void JsonReport::Finished(const ReportedPort& port, const Outcome& outcome) {
    const std::string description = DescribePortOutcome(port.label, outcome);
    JsonLine fields;
    fields.Text("port", port.label.name)
        .Text("device", port.label.device)
        .Text("outcome", OutcomeName(outcome.code))
        .Text("text", description)
        .Number("exit", port.exitStatus)
        .Number("bytes", port.sent)
        .Number("total", port.total)
        .Number("retries", port.retries)
        .Fixed("seconds", port.seconds, 3);
    // A failure before any packet was counted leaves out both packet fields.
    if (outcome.packet > 0) fields.Number("packet", outcome.packet).Number("packets", outcome.packets);
    if (outcome.attempts > 0) fields.Number("attempts", outcome.attempts);
    if (outcome.linkStep > 0) fields.Number("link_step", outcome.linkStep);
    // Only a device error carries the device's own code.
    if (outcome.code == OutcomeCode::DeviceError) fields.Number("device_code", outcome.deviceCode);
    // A port's detail starts with the window's general "cannot open" text; the cause is what a log
    // needs.
    if (outcome.code == OutcomeCode::PortError)
        fields.Text("detail", description);
    else if (!outcome.detail.empty())
        fields.Text("detail", outcome.detail);
    // The cause is written only when OutcomeCause has one for this outcome.
    if (const std::string cause = OutcomeCause(outcome); !cause.empty()) fields.Text("cause", cause);
    // A complete update over a line that needed many resends: the line wants mending all the same.
    if (const std::string lineNote = LineFitNote(outcome); !lineNote.empty()) fields.Text("line_note", lineNote);
    // "recorded" is true exactly when notRecorded is empty; otherwise its text goes out as
    // record_error.
    fields.Bool("recorded", port.notRecorded.empty());
    if (!port.notRecorded.empty()) fields.Text("record_error", port.notRecorded);
    m_events.Write("outcome", fields);
}

// Any verdict other than Pass or Fail is written as "cancelled".
void JsonReport::UnitJudged(const ReportedPort& port, int unit, const Outcome& outcome) {
    JsonLine fields;
    fields.Text("port", port.label.name)
        .Number("unit", unit)
        .Text("result", port.verdict == Verdict::Pass   ? "pass"
                        : port.verdict == Verdict::Fail ? "fail"
                                                        : "cancelled")
        .Text("outcome", OutcomeName(outcome.code))
        .Text("text", DescribeOutcome(outcome))
        .Bool("recorded", port.notRecorded.empty());
    if (!port.serial.empty()) fields.Text("serial", port.serial);
    if (!port.notRecorded.empty()) fields.Text("record_error", port.notRecorded);
    m_events.Write("unit", fields);
}

// The note and the held serial are joined by a newline, so a change in either one counts as a new
// note and gives an event.
void JsonReport::NoteShown(const ReportedPort& port) {
    // A note stands until the next one; the same note said again is no news.
    std::string& last = m_lastNotes[port.label.name];
    const std::string shown = port.note + '\n' + port.heldSerial;
    if (shown == last) return;
    last = shown;
    JsonLine fields;
    fields.Text("port", port.label.name).Text("text", port.note);
    if (!port.heldSerial.empty()) fields.Text("serial", port.heldSerial);
    m_events.Write("note", fields);
}

// Both outputs get the text: the base style's line on standard error, then the event.
void JsonReport::StationSaid(const std::string& text) {
    ReportStyle::StationSaid(text);  // the operator reads standard error; the line's software reads the events
    m_events.Write("station-message", JsonLine().Text("text", text));
}

void JsonReport::PortAway(const ReportedPort& port) {
    // Line-station software learns that the port is away, not only that no product comes.
    m_events.Write("port-away", JsonLine().Text("port", port.label.name).Text("device", port.label.device));
}

void JsonReport::PortBack(const ReportedPort& port) {
    m_events.Write("port-back", JsonLine().Text("port", port.label.name).Text("device", port.label.device));
}

void JsonReport::StationCounted(int passed, int count) {
    m_events.Write("count", JsonLine().Number("passed", passed).Number("of", count));
}

// The base style reports the stop on standard error first, then the event follows with the failure
// count.
void JsonReport::PortStopped(const ReportedPort& port, int failures) {
    ReportStyle::PortStopped(port, failures);
    m_events.Write("port-stopped", JsonLine().Text("port", port.label.name).Number("failures", failures));
}

void JsonReport::ResultCommandFailed(const ReportedPort& port, int unit, const std::string& failure) {
    m_events.Write("result-command",
                   JsonLine().Text("port", port.label.name).Number("unit", unit).Text("error", failure));
}

// The image is refused before any port opens, so each port gets an outcome event with its exit
// status and the path-prefixed reason, but no byte or time fields.
void JsonReport::ImageRefused(const std::string& hexPath, const Outcome& outcome) {
    for (const ReportedPort& port : m_context.ports)
        m_events.Write("outcome", JsonLine()
                                      .Text("port", port.label.name)
                                      .Text("device", port.label.device)
                                      .Text("outcome", OutcomeName(outcome.code))
                                      .Text("text", hexPath + ": " + outcome.detail)
                                      .Number("exit", port.exitStatus)
                                      .Text("detail", outcome.detail));
}

// "complete" counts the ports whose exit status is kExitOk; "seconds" runs from the context's
// begin time to the context clock's now.
void JsonReport::Conclude(int status) {
    const auto& ports = m_context.ports;
    const auto complete =
        std::count_if(ports.begin(), ports.end(), [](const ReportedPort& p) { return p.exitStatus == kExitOk; });
    m_events.Write("end", JsonLine()
                              .Number("exit", status)
                              .Number("ports", static_cast<int64_t>(ports.size()))
                              .Number("complete", complete)
                              .Fixed("seconds",
                                     std::chrono::duration<double>(m_context.clock() - m_context.begin).count(), 3));
}

}  // namespace qxr::cli
