/*
 * Builds the flash summary as a text table, one row per port in the reporter's order, from each
 * port's outcome text, bytes sent, seconds taken and retries.
 */
#include "cli/report/SummaryTable.h"

#include "cli/report/PortTexts.h"
#include "record/TextTable.h"

namespace qxr::cli {

std::string FlashSummaryTable(const std::vector<ReportedPort>& ports) {
    TextTable table({{"port"}, {"outcome"}, {"bytes", Align::Right}, {"time", Align::Right}, {"retries", Align::Right}});
    for (const ReportedPort& port : ports) {
        // The port has its own column: the cause alone.
        std::string outcome = OutcomeText(port);
        // The "name (device): " prefix is stripped; an outcome line that starts otherwise, such as
        // an open failure beginning "COM7 ", stays whole.
        if (const std::string prefix = PortWithDevice(port.label) + ": "; outcome.starts_with(prefix))
            outcome.erase(0, prefix.size());
        table.AddRow({port.label.name, outcome, std::to_string(port.sent), Formatted("%.1f s", port.seconds),
                      std::to_string(port.retries)});
    }
    return table.Text();
}

}  // namespace qxr::cli
