// Times in records and events: local wall-clock time with its offset, and the text read back to the
// same millisecond in any zone.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "ScopedTimeZone.h"
#include "record/TimeText.h"

namespace qxr {
namespace {

using namespace std::chrono;

system_clock::time_point At(int64_t msSinceEpoch) { return system_clock::time_point(milliseconds(msSinceEpoch)); }

// Fixed offsets without daylight saving, in the TZ form both C runtimes read.
struct ZoneCase {
    const char* zone;
    int64_t ms;
    const char* iso;
    const char* dateTime;
};

TEST(TimeText, ShowsTheLocalWallClockWithItsOffset) {
    const ZoneCase cases[] = {
        {"UTC", 1'765'000'000'123, "2025-12-06T05:46:40.123Z", "2025-12-06 05:46:40"},
        {"IST-5:30", 1'765'000'000'123, "2025-12-06T11:16:40.123+05:30", "2025-12-06 11:16:40"},
        {"NST+3:30", 1'765'000'000'123, "2025-12-06T02:16:40.123-03:30", "2025-12-06 02:16:40"},
        // Across midnight and the year's end into the offset's direction.
        {"XST-14", 1'767'182'400'000, "2026-01-01T02:00:00.000+14:00", "2026-01-01 02:00:00"},
        // Before 1970 the milliseconds still count forward within their second.
        {"UTC", -5, "1969-12-31T23:59:59.995Z", "1969-12-31 23:59:59"},
#ifndef _WIN32  // the Windows C runtime knows no local time before 1970: such a time shows as UTC
        {"IST-5:30", -5, "1970-01-01T05:29:59.995+05:30", "1970-01-01 05:29:59"},
#endif
    };
    for (const ZoneCase& c : cases) {
        test::ScopedTimeZone zone(c.zone);
        EXPECT_EQ(IsoTimeText(At(c.ms)), c.iso) << c.zone;
        EXPECT_EQ(DateTimeText(At(c.ms)), c.dateTime) << c.zone;
        EXPECT_EQ(ClockTimeText(At(c.ms)), std::string(c.dateTime).substr(11)) << c.zone;
        EXPECT_EQ(TimeFromIsoText(c.iso), At(c.ms)) << c.iso;
    }
}

TEST(TimeText, ReadsEveryOffsetFormAndRefusesWhatIsNoTime) {
    const int64_t moment = 1'765'000'000'123;  // 2025-12-06T05:46:40.123Z
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"2025-12-06T05:46:40.123Z", moment},
        {"2025-12-06T07:46:40.123+02:00", moment},
        {"2025-12-06T07:46:40.123+0200", moment},
        {"2025-12-06T07:46:40.123+02", moment},
        {"2025-12-06T02:16:40.123-03:30", moment},
        {"2025-12-06T05:46:40Z", moment - 123},
        {"2025-12-06T05:46:40.5Z", moment - 123 + 500},
        {"2025-12-06T05:46:40.1234Z", moment},
        {"2024-02-29T00:00:00Z", 1'709'164'800'000},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {"2025-12-06", std::nullopt},
        {"2025-12-06 05:46:40Z", std::nullopt},
        {"2025-13-06T05:46:40Z", std::nullopt},
        {"2025-02-29T05:46:40Z", std::nullopt},
        {"2025-12-06T24:00:00Z", std::nullopt},
        {"2025-12-06T05:46:40.Z", std::nullopt},
        {"2025-12-06T05:46:40.123+2", std::nullopt},
        {"2025-12-06T05:46:40.123+25:00", std::nullopt},
        {"2025-12-06T05:46:40.123Zx", std::nullopt},
        {"2025-12-06T05:46:40.123+02:00 ", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = TimeFromIsoText(text);
        if (expected)
            EXPECT_EQ(parsed, At(*expected)) << text;
        else
            EXPECT_FALSE(parsed) << text;
    }
}

TEST(TimeText, ATimeWithoutOffsetIsLocalTime) {
    test::ScopedTimeZone zone("IST-5:30");
    EXPECT_EQ(TimeFromIsoText("2025-12-06T11:16:40.123"), At(1'765'000'000'123));
}

}  // namespace
}  // namespace qxr
