/*
 * Keeps, for each serial, the start time and port of its latest complete update. The map is filled
 * from a record list at construction and by Add later, and EarlierPass reads it under the same
 * mutex.
 */
#include "production/SerialIndex.h"

namespace qxr::production {

SerialIndex::SerialIndex(std::span<const UpdateRecord> records) {
    m_lastPass.reserve(records.size());
    for (const UpdateRecord& record : records) AddLocked(record);
}

void SerialIndex::Add(const UpdateRecord& record) {
    std::lock_guard lock(m_mutex);
    AddLocked(record);
}

void SerialIndex::AddLocked(const UpdateRecord& record) {
    // Incomplete records and records without a serial never count as a pass.
    if (!record.complete || record.serial.empty()) return;
    // By the time it started, not by the file's order: several ports append as their runs end.
    auto [at, added] = m_lastPass.try_emplace(record.serial, Pass{record.started, record.port});
    // A later or equal start replaces the kept pass, so a tie goes to the record added last.
    if (!added && record.started >= at->second.started) at->second = Pass{record.started, record.port};
}

std::optional<std::string> SerialIndex::EarlierPass(std::string_view serial) const {
    if (serial.empty()) return std::nullopt;
    std::lock_guard lock(m_mutex);
    const auto found = m_lastPass.find(std::string(serial));
    if (found == m_lastPass.end()) return std::nullopt;
    UpdateRecord earlier;
    earlier.started = found->second.started;
    earlier.port = found->second.port;
    earlier.complete = true;
    return UpdatedBeforeText(earlier);
}

}  // namespace qxr::production
