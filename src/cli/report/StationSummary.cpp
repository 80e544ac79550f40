/*
 * Turns a station run's per-port tallies into its exit status and its closing summary. The status
 * is the largest of the exit codes that apply, so the codes' numeric values decide which condition
 * is reported. The summary is either JSON events, one summary per port and then optional
 * unused-serials and end events, or a text table whose cancelled and not-recorded columns appear
 * only when needed, with a total row for several ports and the unused serials after it.
 */
#include "cli/report/StationSummary.h"

#include <algorithm>
#include <string>

#include "cli/CliCommand.h"
#include "record/TextTable.h"

namespace qxr::cli {

// Starts at kExitOk and only ever rises through std::max, so empty tallies give kExitOk and one
// tally can raise the status for the whole station.
int StationExitStatus(const std::vector<StationTally>& tallies) {
    int status = kExitOk;
    for (const StationTally& tally : tallies) {
        if (tally.portUnavailable) status = std::max(status, kExitPortUnavailable);
        if (tally.failed > 0) status = std::max(status, kExitFailed);
        if (tally.stoppedByFailures) status = std::max(status, kExitPortStopped);
        if (tally.unrecorded > 0) status = std::max(status, kExitNotRecorded);
        // A unit cut short did not pass either; the code says it was stopped, as flash's does.
        if (tally.cancelled > 0) status = std::max(status, kExitCancelled);
    }
    return status;
}

void PrintStationSummary(std::ostream& out, const std::vector<PortLabel>& labels,
                         const std::vector<StationTally>& tallies, int status, bool json,
                         const std::vector<std::string>& unused, JsonEventWriter::WallClock wallClock) {
    // labels and tallies are read by the same index up to labels.size(), so tallies needs at least
    // as many entries.
    if (json) {
        JsonEventWriter events(out, std::move(wallClock));
        for (size_t i = 0; i < labels.size(); ++i)
            events.Write("summary", JsonLine()
                                        .Text("port", labels[i].name)
                                        .Number("passed", tallies[i].passed)
                                        .Number("failed", tallies[i].failed)
                                        .Number("cancelled", tallies[i].cancelled)
                                        .Number("not_recorded", tallies[i].unrecorded));
        if (!unused.empty()) events.Write("unused-serials", JsonLine().Value("serials", unused));
        // The end event comes last and carries the status as given, not one computed here.
        events.Write("end", JsonLine().Number("exit", status));
        return;
    }
    // The columns of units cancelled and not recorded only when there are any: the usual table
    // stays as it was.
    const bool anyCancelled =
        std::any_of(tallies.begin(), tallies.end(), [](const StationTally& t) { return t.cancelled > 0; });
    const bool anyUnrecorded =
        std::any_of(tallies.begin(), tallies.end(), [](const StationTally& t) { return t.unrecorded > 0; });
    // Extra columns are added in the same order as the row lambda appends their cells; the two
    // must stay matched or cells land under the wrong heading.
    std::vector<TableColumn> columns = {{"port"}, {"passed", Align::Right}, {"failed", Align::Right}};
    if (anyCancelled) columns.push_back({"cancelled", Align::Right});
    if (anyUnrecorded) columns.push_back({"not recorded", Align::Right});
    TextTable table(std::move(columns));
    auto row = [&](const std::string& port, const StationTally& tally) {
        std::vector<std::string> cells = {port, std::to_string(tally.passed), std::to_string(tally.failed)};
        if (anyCancelled) cells.push_back(std::to_string(tally.cancelled));
        if (anyUnrecorded) cells.push_back(std::to_string(tally.unrecorded));
        table.AddRow(std::move(cells));
    };
    // Sums of every port for the "all" row, which shows only for more than one port.
    StationTally all;
    for (size_t i = 0; i < labels.size(); ++i) {
        row(labels[i].name, tallies[i]);
        all.passed += tallies[i].passed;
        all.failed += tallies[i].failed;
        all.cancelled += tallies[i].cancelled;
        all.unrecorded += tallies[i].unrecorded;
    }
    if (labels.size() > 1) row("all", all);
    out << table.Text();
    if (!unused.empty()) {
        out << "serials scanned and not used:";
        // The serials go on one line, each after a single blank.
        for (const std::string& serial : unused) out << ' ' << serial;
        out << '\n';
    }
    out << std::flush;
}

}  // namespace qxr::cli
