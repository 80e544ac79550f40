/*
 * The local UTC offset in seconds at a moment, via tm_gmtoff; 0 when localtime_r fails.
 */
#include "platform/LocalTime.h"

namespace qxr {

int UtcOffsetSecondsAt(std::time_t time) {
    std::tm local{};
    if (::localtime_r(&time, &local) == nullptr) return 0;
    return static_cast<int>(local.tm_gmtoff);
}

}  // namespace qxr
