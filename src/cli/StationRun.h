#pragma once
// One port of the production bench: product after product until Ctrl-C, on the port's own thread.
#include <cstdint>
#include <string>

#include "cli/FlashReport.h"
#include "cli/PortRun.h"

namespace qxr::cli {

// A product is gone when it has not answered the first link for this long.
constexpr int64_t kGoneAfterMs = 3000;
// A port that went away is tried again this often until it is back.
constexpr uint32_t kReopenIntervalMs = 1000;

struct StationTally {
    int passed = 0;
    int failed = 0;
    int unrecorded = 0;  // units, passed or failed, whose record could not be written
    bool portUnavailable = false;  // could not be opened at the start
};

struct StationNames {
    std::string station;
    std::string operatorName;
};

// Opens the port and loops: wait for a product, update it, record it, say PASS or FAIL with its
// unit number, wait until it is gone; until the engine is cancelled. Returns the port's tally.
StationTally RunStationPort(PortEngine& engine, const PortJob& job, const StationNames& names,
                            FlashReporter& reporter, TraceWriter* trace);

}  // namespace qxr::cli
