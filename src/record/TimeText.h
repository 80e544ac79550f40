#pragma once
// Times as records, events and tables show them: the machine's local time, as the clock on the
// wall read when it happened, to the millisecond.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qxr {

// ISO 8601 with milliseconds and the zone's offset: "2026-12-14T14:18:12.267+01:00", or with "Z"
// where local time is UTC.
std::string IsoTimeText(std::chrono::system_clock::time_point time);
// The time of day: "14:02:11".
std::string ClockTimeText(std::chrono::system_clock::time_point time);
// The date and time of day: "2026-12-14 14:02:11".
std::string DateTimeText(std::chrono::system_clock::time_point time);

// An ISO 8601 date and time, "YYYY-MM-DDTHH:MM:SS", with optional fraction of a second (kept to the
// millisecond) and offset (Z, +HH:MM, +HHMM or +HH); without an offset it is local time. None when
// the text is not one.
std::optional<std::chrono::system_clock::time_point> TimeFromIsoText(std::string_view text);

}  // namespace qxr
