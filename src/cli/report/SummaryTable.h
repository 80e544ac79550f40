#pragma once
// The table qxr-flash flash prints when every port is done: port, outcome, bytes, time, retries.
#include <string>
#include <vector>

#include "cli/report/ReportedPort.h"

namespace qxr::cli {

std::string FlashSummaryTable(const std::vector<ReportedPort>& ports);

}  // namespace qxr::cli
