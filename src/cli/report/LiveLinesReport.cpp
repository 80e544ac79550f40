#include "cli/report/LiveLinesReport.h"

#include <algorithm>
#include <vector>

#include "cli/StationFlow.h"
#include "cli/report/PortTexts.h"
#include "cli/report/SummaryTable.h"
#include "record/DisplayWidth.h"

namespace qxr::cli {
namespace {

constexpr int kBarWidth = 20;  // columns of the progress bar's inside

bool AnyStarted(const std::vector<ReportedPort>& ports) {
    return std::any_of(ports.begin(), ports.end(), [](const ReportedPort& p) { return p.started; });
}

}  // namespace

std::string LiveLinesReport::LiveLine(const ReportedPort& port, size_t width) const {
    if (port.finished) return OutcomeText(port) + Formatted(", %.1f s", port.seconds);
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
    const double rate = SendRate(port);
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
    while (width > 1 && DisplayWidth(text) >= width && fields.size() > 1) {
        const auto lowest = std::min_element(fields.begin(), fields.end(),
                                             [](const Field& a, const Field& b) { return a.rank < b.rank; });
        fields.erase(lowest);
        text = joined();
    }
    return text;
}

std::string LiveLinesReport::Coloured(const std::string& line, const ReportedPort& port) const {
    if (!m_context.settings.colourLive || (port.verdict != Verdict::Pass && port.verdict != Verdict::Fail))
        return line;
    const size_t at = line.find(port.verdictHead);
    if (at == std::string::npos) return line;  // cut off by a narrow terminal
    // The whole verdict while it is news; later only its head after the port's state.
    const size_t end = port.noteIsVerdict ? line.size() : std::min(line.size(), at + port.verdictHead.size());
    const char* colour = port.verdict == Verdict::Pass ? "\x1b[1;32m" : "\x1b[1;31m";
    return line.substr(0, at) + colour + line.substr(at, end - at) + "\x1b[0m" + line.substr(end);
}

void LiveLinesReport::Draw() {
    std::ostream& err = m_context.err;
    const size_t width = m_context.settings.lineWidth;
    if (m_drawnLines > 0) err << "\x1b[" << m_drawnLines << 'F';
    for (const ReportedPort& port : m_context.ports) {
        std::string line = LiveLine(port, width);
        // One column short of the edge: a line that fills it wraps on some terminals.
        if (width > 1 && DisplayWidth(line) >= width) line = CutToDisplayWidth(line, width - 1);
        err << "\x1b[2K" << Coloured(line, port) << '\n';
    }
    m_drawnLines = m_context.ports.size();
    if (!m_status.empty()) {
        err << "\x1b[2K" << m_status << '\n';
        ++m_drawnLines;
    }
    m_changed = false;
    err << std::flush;
}

void LiveLinesReport::ClearLines() {
    if (m_drawnLines == 0) return;
    m_context.err << "\x1b[" << m_drawnLines << "F\x1b[J" << std::flush;
    m_drawnLines = 0;
}

void LiveLinesReport::Above(const std::string& line) {
    ClearLines();
    m_context.err << line << '\n';
    Draw();
}

void LiveLinesReport::DeviceSaid(const ReportedPort& port, DeviceMessage /*message*/, const std::string& text) {
    Above(port.label.name + ": " + text);
}

void LiveLinesReport::Finished(const ReportedPort& port, const Outcome& outcome) {
    // The port's line says it now, and the table at the end: no third time above them.
    if (const std::string cause = OutcomeCause(outcome); !cause.empty())
        Above("qxr-flash: " + port.label.name + ": " + cause);
    // A complete update over a line that needed many resends: the line wants mending all the same.
    if (const std::string lineNote = LineFitNote(outcome); !lineNote.empty())
        Above(port.label.name + ": " + lineNote);
    m_changed = true;
}

void LiveLinesReport::UnitJudged(const ReportedPort& port, int unit, const Outcome& outcome) {
    // The live lines are on the same terminal, as a rule: the verdict goes above them.
    ClearLines();
    m_context.out << UnitLine(port, unit, outcome, m_context.wallClock(), m_context.settings.colourUnits) << '\n'
                  << std::flush;
    Draw();
}

void LiveLinesReport::StationCounted(int passed, int count) {
    m_status = CountText(passed, count);
    m_changed = true;
}

void LiveLinesReport::PortStopped(const ReportedPort& port, int failures) {
    ReportStyle::PortStopped(port, failures);
    m_changed = true;
}

void LiveLinesReport::Error(const std::string& line) {
    Above(line);
    m_changed = true;
}

void LiveLinesReport::Redraw() {
    if (m_changed) Draw();
}

void LiveLinesReport::Conclude(int /*status*/) {
    const bool anyStarted = AnyStarted(m_context.ports);
    if (anyStarted && m_context.settings.tableReplacesLines && m_drawnLines > 0)
        ClearLines();  // the table below says what the lines say
    else
        Draw();
    if (!anyStarted) return;  // nothing ran: the error said it all
    m_context.out << FlashSummaryTable(m_context.ports) << std::flush;
}

}  // namespace qxr::cli
