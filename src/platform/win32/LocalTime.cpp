#include "platform/LocalTime.h"

#include <time.h>

namespace qxr {

int UtcOffsetSecondsAt(std::time_t time) {
    // The Windows C runtime's struct tm has no offset of its own: the local calendar time read
    // back as if it were UTC is that far from the moment itself.
    std::tm local{};
    if (::localtime_s(&local, &time) != 0) return 0;
    const std::time_t asUtc = ::_mkgmtime(&local);
    if (asUtc == static_cast<std::time_t>(-1)) return 0;
    return static_cast<int>(asUtc - time);
}

}  // namespace qxr
