/*
 * Writes one time-stamped line to standard error for each happening, a form suited to a log rather
 * than a terminal redrawn in place. Progress lines are thinned per port through m_pace, which is
 * indexed by the port's position in the context's port list. Unit verdicts and the final summary
 * table go to standard output. Failures are written unstamped with a qxr-flash prefix.
 */
#include "cli/report/PlainLinesReport.h"

#include <algorithm>

#include "cli/StationFlow.h"
#include "cli/report/PortTexts.h"
#include "cli/report/SummaryTable.h"
#include "record/TimeText.h"

namespace qxr::cli {
namespace {

using namespace std::chrono_literals;

constexpr auto kLineInterval = 1s;  // at most one progress line a second per port between the 10% marks

}  // namespace

// m_pace has one entry per reporter port, so PaceOf's index is in range for each of them.
PlainLinesReport::PlainLinesReport(const ReportContext& context)
    : ReportStyle(context), m_pace(context.ports.size()) {}

void PlainLinesReport::Line(const std::string& text) {
    m_context.err << ClockTimeText(m_context.wallClock()) << ' ' << text << '\n' << std::flush;
}

void PlainLinesReport::PortLine(const ReportedPort& port, const std::string& text) {
    Line(port.label.name + ": " + text);
}

// A port not in the list gives an index past the end (a negative difference turns huge as size_t),
// and at() throws std::out_of_range.
PlainLinesReport::Pace& PlainLinesReport::PaceOf(const ReportedPort& port) {
    // Every port handed in is one of the reporter's: its place among them is its index.
    return m_pace.at(static_cast<size_t>(&port - m_context.ports.data()));
}

void PlainLinesReport::Started(const ReportedPort& port) {
    // The start line counts as the 0% line.
    PaceOf(port) = Pace{port.startTime, 0};
    Line(PortWithDevice(port.label) + ": " + std::to_string(port.total) + " bytes in " +
         std::to_string(port.packets) + " packets");
}

void PlainLinesReport::PhaseChanged(const ReportedPort& port) { PortLine(port, PhaseName(port.phase)); }

// A line is written when the tenth-of-progress mark changes or a second has passed. With total
// 1000: at 250 sent the decile is 2, and the next line waits a second unless sent reaches 300
// (decile 3). Time here is the port's lastPacket, not the wall clock.
void PlainLinesReport::PacketAcknowledged(const ReportedPort& port) {
    Pace& pace = PaceOf(port);
    const auto now = port.lastPacket;
    const int decile = Percent(port.sent, port.total) / 10;
    if (decile == pace.lastDecile && now - pace.lastLine < kLineInterval) return;
    pace.lastDecile = decile;
    pace.lastLine = now;
    PortLine(port, ProgressText(port));
}

void PlainLinesReport::Retried(const ReportedPort& port, const PacketRetry& retry) {
    const std::string attempt = " (attempt " + std::to_string(retry.attempt) + " of " + std::to_string(retry.attempts) + ")";
    PortLine(port, "packet " + std::to_string(retry.packet) + " sent again: " +
                       (retry.cause == RetryCause::NoAnswer ? "no acknowledgement"
                                                            : "its acknowledgement could not be told from an earlier "
                                                              "packet's") +
                       attempt);
}

void PlainLinesReport::Waiting(const ReportedPort& port, int /*secondsLeft*/, bool firstOfWait) {
    // Once a wait: a log needs no line a second.
    if (firstOfWait) PortLine(port, port.note);
}

void PlainLinesReport::DeviceSaid(const ReportedPort& port, DeviceMessage /*message*/, const std::string& text) {
    PortLine(port, text);
}

// A failure gives an unstamped line with the cause indented below it when there is one; a success
// gives an ordinary stamped line.
void PlainLinesReport::Finished(const ReportedPort& port, const Outcome& outcome) {
    const std::string description = DescribePortOutcome(port.label, outcome);
    if (!outcome.Succeeded()) {
        const std::string cause = OutcomeCause(outcome);
        m_context.err << "qxr-flash: " << description << '\n' << (cause.empty() ? "" : "  " + cause + "\n")
                      << std::flush;
    } else {
        Line(description);
    }
    if (const std::string lineNote = LineFitNote(outcome); !lineNote.empty()) Line("  " + lineNote);
}

void PlainLinesReport::NoteShown(const ReportedPort& port) { PortLine(port, NoteText(port)); }

// The verdict goes to standard output for whoever collects results; the port's following note goes
// to the log on standard error.
void PlainLinesReport::UnitJudged(const ReportedPort& port, int unit, const Outcome& outcome) {
    m_context.out << UnitLine(port, unit, outcome, m_context.wallClock(), m_context.settings.colourUnits) << '\n'
                  << std::flush;
    PortLine(port, NoteText(port));
}

void PlainLinesReport::PortAway(const ReportedPort& port) { PortLine(port, port.note); }

void PlainLinesReport::StationCounted(int passed, int count) { Line(CountText(passed, count)); }

// The table is written only when at least one port started.
void PlainLinesReport::Conclude(int /*status*/) {
    const auto& ports = m_context.ports;
    // Nothing ran: the error said it all.
    if (std::none_of(ports.begin(), ports.end(), [](const ReportedPort& p) { return p.started; })) return;
    m_context.out << FlashSummaryTable(ports) << std::flush;
}

}  // namespace qxr::cli
