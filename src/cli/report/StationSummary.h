#pragma once
// What qxr-flash station says when it stops: the units passed, failed, cut short and not recorded,
// per port, as a table or as JSON events, and its exit status.
#include <ostream>
#include <vector>

#include "cli/PortLabel.h"
#include "cli/StationRun.h"
#include "cli/report/JsonEventWriter.h"

namespace qxr::cli {

// The highest of: a port that could not be had, a unit failed, a unit not recorded, a unit cut short.
int StationExitStatus(const std::vector<StationTally>& tallies);

// A table of the units per port (with a line of all of them for several ports), or with `json` a
// summary event a port and the end event with `status`. `unused`: serials scanned that no unit
// took, said after the table (JSON: an unused-serials event), so none is forgotten on a label.
void PrintStationSummary(std::ostream& out, const std::vector<PortLabel>& labels,
                         const std::vector<StationTally>& tallies, int status, bool json,
                         const std::vector<std::string>& unused = {},
                         JsonEventWriter::WallClock wallClock = std::chrono::system_clock::now);

}  // namespace qxr::cli
