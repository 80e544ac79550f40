#pragma once
// qxr-flash's JSON events: one object a line on standard output, read by line-station software as
// each comes. Every event reads alike: its time first, then its name, then its own fields.
#include <chrono>
#include <functional>
#include <ostream>
#include <string_view>

#include "record/JsonLine.h"

namespace qxr::cli {

class JsonEventWriter {
  public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    explicit JsonEventWriter(std::ostream& out, WallClock wallClock = std::chrono::system_clock::now);

    // {"time":"2024-05-03T10:15:02.125+02:00","event":"<event>", ...fields}, flushed at once. Not
    // locked: a caller that writes from several threads holds its own lock.
    void Write(std::string_view event, const JsonLine& fields = JsonLine());

  private:
    std::ostream& m_out;
    WallClock m_wallClock;
};

}  // namespace qxr::cli
