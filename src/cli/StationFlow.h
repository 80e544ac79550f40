#pragma once
// How a station's ports run together beyond their own units: a count of passed units that ends the
// station, a run of failures that stops one port, and which failures earn a unit one more try.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/EngineEvents.h"

namespace qxr::cli {

// The failures in a row on one port, against the limit that stops it; a pass starts the run over.
class FailureRun {
  public:
    explicit FailureRun(std::optional<int> limit) : m_limit(limit) {}

    // Takes a unit's verdict; true when this failure reaches the limit and the port is to stop.
    bool Judge(bool passed);
    int InARow() const { return m_inARow; }

  private:
    std::optional<int> m_limit;
    int m_inARow = 0;
};

// The units passed on every port together, against --count, and which ports are in the middle of a
// unit. Reaching the count stops every port that waits between units at once; a port in the middle
// of one finishes it first, so no product is left half updated. Ports call it from their own threads.
class StationQuota {
  public:
    using StopPort = std::function<void()>;

    StationQuota(std::optional<int> count, size_t ports);

    // How port `port` is stopped while it waits (its engine's cancel).
    void Attach(size_t port, StopPort stop);
    // The port goes on to update the product it found; false when the station is ending, and the
    // port is to end instead.
    bool BeginUnit(size_t port);
    // The unit is judged: the passes of the station so far, this one counted.
    int EndUnit(size_t port, bool passed);
    // The port ends (stopped, gone, cancelled): it is not stopped again.
    void Detach(size_t port);

    bool Reached() const;
    int Passed() const;
    std::optional<int> Count() const { return m_count; }

  private:
    struct Port {
        StopPort stop;
        bool inUnit = false;
    };
    void StopWaitingPorts();  // with m_mutex held

    const std::optional<int> m_count;
    mutable std::mutex m_mutex;
    std::vector<Port> m_ports;
    int m_passed = 0;
};

// A unit that failed on the line (no answer, damaged replies, the link lost in the middle) is worth
// one more try; a refusal by the product (a device error, a refused image), a failed read-back and
// a port that went away are not: trying again would fail the same way or on no port at all.
bool IsLineFault(const Outcome& outcome);

// "37 of 200 passed"
std::string CountText(int passed, int count);

// "3 failures in a row: check the fixture"
std::string FailureRunText(int failures);

}  // namespace qxr::cli
