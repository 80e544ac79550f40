#pragma once
// The serials that passed before, for the station's earlier-pass and --no-repeat checks: built once
// from updates.log when the station starts and kept with each record it appends, so a check costs
// one look-up however long the log has grown.
#include <chrono>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "record/UpdateRecord.h"

namespace qxr::production {

class SerialIndex {
  public:
    SerialIndex() = default;
    explicit SerialIndex(std::span<const UpdateRecord> records);

    // A record just written; from any port's thread.
    void Add(const UpdateRecord& record);
    // "updated before: 2026-12-14 09:12 on COM7, PASS" for the latest complete update of `serial`;
    // none when it never passed.
    std::optional<std::string> EarlierPass(std::string_view serial) const;

  private:
    struct Pass {
        std::chrono::system_clock::time_point started;
        std::string port;
    };
    void AddLocked(const UpdateRecord& record);

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Pass> m_lastPass;
};

}  // namespace qxr::production
