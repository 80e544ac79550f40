/*
 * Gives every style its default handlers, each writing one flushed "qxr-flash: " line to standard
 * error, and the factory that picks the style for a ProgressStyle.
 */
#include "cli/report/ReportStyle.h"

#include "cli/report/JsonReport.h"
#include "cli/report/LiveLinesReport.h"
#include "cli/report/PlainLinesReport.h"
#include "cli/report/QuietReport.h"

namespace qxr::cli {

void ReportStyle::StationSaid(const std::string& text) { Error("qxr-flash: " + text); }

void ReportStyle::Error(const std::string& line) { m_context.err << line << '\n' << std::flush; }

// By default the count of failures is not shown; the port's note carries the reason.
void ReportStyle::PortStopped(const ReportedPort& port, int /*failures*/) {
    Error("qxr-flash: " + port.label.name + " " + port.note);
}

void ReportStyle::ResultCommandFailed(const ReportedPort& port, int unit, const std::string& failure) {
    Error("qxr-flash: " + port.label.name + " unit " + std::to_string(unit) + ": " + failure);
}

// Writes only the outcome's detail, not DescribeOutcome's text.
void ReportStyle::ImageRefused(const std::string& hexPath, const Outcome& outcome) {
    m_context.err << "qxr-flash: " << hexPath << ": " << outcome.detail << '\n' << std::flush;
}

// Quiet, and any value no case names, fall through to QuietReport.
std::unique_ptr<ReportStyle> MakeReportStyle(ProgressStyle style, const ReportContext& context) {
    switch (style) {
        case ProgressStyle::Json:
            return std::make_unique<JsonReport>(context);
        case ProgressStyle::Lines:
            return std::make_unique<PlainLinesReport>(context);
        case ProgressStyle::Live:
            return std::make_unique<LiveLinesReport>(context);
        case ProgressStyle::Quiet:
            break;
    }
    return std::make_unique<QuietReport>(context);
}

}  // namespace qxr::cli
