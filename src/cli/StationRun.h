#pragma once
// One port of the production bench: product after product until Ctrl-C, on the port's own thread.
#include <cstdint>
#include <string>

#include "cli/FlashReport.h"
#include "cli/PortRun.h"
#include "cli/StationFlow.h"
#include "production/ResultCommand.h"
#include "production/SerialIndex.h"
#include "cli/StationSerials.h"

namespace qxr {
struct UpdateLog;
}

namespace qxr::cli {

// A product is gone when it has not answered the first link for this long.
constexpr int64_t kGoneAfterMs = 3000;
// A product that stays is asked whether it is still there this often, however soon it answers.
constexpr uint32_t kPresenceIntervalMs = 1000;
// A port that went away is tried again this often until it is back.
constexpr uint32_t kReopenIntervalMs = 1000;
// A unit tried again after a fault on the line is given this long to answer the first link anew.
constexpr int64_t kRetryLinkWaitMs = 5000;

struct StationTally {
    int passed = 0;
    int failed = 0;
    int cancelled = 0;             // a unit cut short by Ctrl-C (or SIGTERM, SIGHUP)
    int unrecorded = 0;            // units, passed or failed, whose record could not be written
    bool portUnavailable = false;  // could not be opened at the start, though its device was there
    bool stoppedByFailures = false;  // gave up after --max-fails failures in a row
};

// What a port does beyond its own units: the station's count it adds to, when to give up, the
// command after each unit and the tries a unit has.
struct StationFlow {
    StationQuota* quota = nullptr;  // none: the station runs until Ctrl-C
    std::optional<int> maxFails;    // none: a port never gives up
    const production::ResultCommand* onResult = nullptr;
    int retryUnit = 0;  // more tries for a unit that failed on the line
    production::SerialIndex* passes = nullptr;  // kept with each record written, for the serial checks
};

struct StationNames {
    std::string station;
    std::string operatorName;
};

// The names a station's records carry when none is given: the host's name, and the login name of
// the user who runs it. Empty only when the system tells neither.
std::string DefaultStationName();
std::string DefaultOperatorName();

// The highest unit number `log` holds for `port` of `station`; 0 when it holds none. A station's
// units go on from there, so a port's unit number names one product across runs.
int LastUnitRecorded(const UpdateLog& log, const std::string& station, const std::string& port);

// Opens the port (waiting for its device when it is not there yet) and loops: wait for a product,
// update it, record it, say PASS or FAIL with its unit number, wait until it is gone; whenever the
// port's device goes away, wait for it to come back and open it again; until the engine is
// cancelled, the station's count is reached or the port gives up (`flow`). Units are numbered on
// from `lastUnit`. With `serials`, each unit's serial is scanned before the port waits for it, and
// its record carries it. Returns the port's tally.
StationTally RunStationPort(PortEngine& engine, const PortJob& job, const StationNames& names, int lastUnit,
                            FlashReporter& reporter, TraceWriter* trace, const StationFlow& flow = {},
                            ScannedSerials* serials = nullptr);

}  // namespace qxr::cli
