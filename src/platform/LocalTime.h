#pragma once
// The machine's time zone: how far its wall clock stands from UTC at a given moment (daylight
// saving included), so times can be shown as the clock on the wall showed them.
#include <ctime>

namespace qxr {

// Seconds east of UTC at `time`; 0 when the system cannot say (a time outside its range).
int UtcOffsetSecondsAt(std::time_t time);

}  // namespace qxr
