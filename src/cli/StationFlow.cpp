/*
 * Shared station bookkeeping. FailureRun counts one port's failures in a row. StationQuota counts
 * passes across all ports under one mutex and cancels the ports waiting between units once the
 * count is reached. The rest are small helpers that classify outcomes and build text.
 */
#include "cli/StationFlow.h"

#include <string>

namespace qxr::cli {

bool FailureRun::Judge(bool passed) {
    if (passed) {
        m_inARow = 0;
        return false;
    }
    ++m_inARow;
    // Without a limit a port never stops; with a limit of 3, the third failure in a row returns
    // true.
    return m_limit && m_inARow >= *m_limit;
}

StationQuota::StationQuota(std::optional<int> count, size_t ports) : m_count(count), m_ports(ports) {}

void StationQuota::Attach(size_t port, StopPort stop) {
    std::lock_guard lock(m_mutex);
    m_ports.at(port).stop = std::move(stop);
    // A port that starts after the count was reached has nothing left to do.
    if (m_count && m_passed >= *m_count && m_ports[port].stop) m_ports[port].stop();
}

bool StationQuota::BeginUnit(size_t port) {
    std::lock_guard lock(m_mutex);
    if (m_count && m_passed >= *m_count) return false;
    m_ports.at(port).inUnit = true;
    return true;
}

int StationQuota::EndUnit(size_t port, bool passed) {
    std::lock_guard lock(m_mutex);
    m_ports.at(port).inUnit = false;
    if (passed) {
        ++m_passed;
        // The == makes the stop fire once, at the pass that reaches the count. Ports that finish a
        // unit after that can push m_passed past it.
        if (m_count && m_passed == *m_count) StopWaitingPorts();
    }
    return m_passed;
}

void StationQuota::Detach(size_t port) {
    std::lock_guard lock(m_mutex);
    // Clearing the slot drops its stop, so a later StopWaitingPorts never calls into an engine
    // that has ended.
    m_ports.at(port) = Port{};
}

void StationQuota::StopWaitingPorts() {
    // A port mid-unit is skipped; it meets the count at its next BeginUnit.
    for (Port& port : m_ports)
        if (!port.inUnit && port.stop) port.stop();
}

bool StationQuota::Reached() const {
    std::lock_guard lock(m_mutex);
    return m_count && m_passed >= *m_count;
}

int StationQuota::Passed() const {
    std::lock_guard lock(m_mutex);
    return m_passed;
}

bool IsLineFault(const Outcome& outcome) {
    switch (outcome.code) {
        case OutcomeCode::LinkFailed:
        case OutcomeCode::PacketNotAcknowledged:
        case OutcomeCode::FinishNotAcknowledged:
        case OutcomeCode::OutOfStep:
            return true;
        default:
            return false;
    }
}

std::string CountText(int passed, int count) {
    return std::to_string(passed) + " of " + std::to_string(count) + " passed";
}

std::string FailureRunText(int failures) {
    // 1 gives "1 failure in a row: check the fixture".
    return std::to_string(failures) + (failures == 1 ? " failure" : " failures") + " in a row: check the fixture";
}

}  // namespace qxr::cli
