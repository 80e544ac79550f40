/*
 * Writes nothing while ports run except a station's verdict line for each unit; at the end, one
 * outcome line for each finished port.
 */
#include "cli/report/QuietReport.h"

#include "cli/report/PortTexts.h"

namespace qxr::cli {

void QuietReport::UnitJudged(const ReportedPort& port, int unit, const Outcome& outcome) {
    m_context.out << UnitLine(port, unit, outcome, m_context.wallClock(), m_context.settings.colourUnits) << '\n'
                  << std::flush;
}

void QuietReport::Conclude(int /*status*/) {
    for (const ReportedPort& port : m_context.ports)
        if (port.finished && port.outcome.code != OutcomeCode::Refused)  // said once already
            m_context.out << OutcomeText(port) << '\n';
    m_context.out << std::flush;
}

}  // namespace qxr::cli
