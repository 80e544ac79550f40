/*
 * Turns instants into local wall-clock text and back. Formatting goes through LocalWallClock,
 * which asks the platform for the UTC offset at that second, shifts the instant by it and splits
 * the result into date, time of day and offset; small formatters then print those parts. Parsing
 * walks the text once with IsoReader, each step advancing only when its characters fit. A time
 * without an offset is resolved through mktime, so the local zone's rules apply.
 */
#include "record/TimeText.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "platform/LocalTime.h"

namespace qxr {

namespace {

using namespace std::chrono;

// The local calendar date, the time of day to the millisecond, and the UTC offset that produced
// them.
struct WallClock {
    year_month_day date;
    hh_mm_ss<milliseconds> time{milliseconds(0)};
    int offsetSeconds = 0;
};

WallClock LocalWallClock(system_clock::time_point moment) {
    // floor rounds toward the past, so an instant before 1970 still lands in the earlier
    // millisecond and second.
    const auto ms = floor<milliseconds>(moment);
    const auto whole = floor<seconds>(ms);
    // The offset is looked up for the whole second as a time_t. Adding +3600 to 13:18:12.267 UTC
    // gives the local 14:18:12.267.
    const int offset = UtcOffsetSecondsAt(static_cast<std::time_t>(whole.time_since_epoch().count()));
    const auto local = ms + seconds(offset);
    // Flooring to days splits local time into a date and the time since local midnight, which
    // stays between 0 and 24 hours.
    const auto day = floor<days>(local);
    return WallClock{year_month_day(day), hh_mm_ss<milliseconds>(local - day), offset};
}

std::string DateText(const year_month_day& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::string TimeOfDayText(const hh_mm_ss<milliseconds>& time) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return text;
}

std::string OffsetText(int offsetSeconds) {
    // UTC prints as Z rather than +00:00.
    if (offsetSeconds == 0) return "Z";
    // The sign is removed first so hours and minutes print as positive numbers: -19800 seconds is
    // 330 minutes, printed as -05:30.
    const int minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

// Reads the text piece by piece; every step fails the whole parse on a character out of place.
class IsoReader {
  public:
    explicit IsoReader(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos == m_text.size(); }
    bool Peek(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }
    bool Take(char c) {
        if (!Peek(c)) return false;
        ++m_pos;
        return true;
    }
    // Exactly `count` digits.
    bool Digits(size_t count, int& value) {
        // The remaining length is checked first, so a short text fails instead of being read past
        // its end. m_pos never passes the size, so the subtraction cannot wrap.
        if (m_text.size() - m_pos < count) return false;
        for (size_t i = 0; i < count; ++i)
            if (m_text[m_pos + i] < '0' || m_text[m_pos + i] > '9') return false;
        // Every character was already checked to be a digit, so from_chars consumes exactly count
        // of them.
        std::from_chars(m_text.data() + m_pos, m_text.data() + m_pos + count, value);
        m_pos += count;
        return true;
    }
    // A fraction of a second after its point, to the nearest millisecond.
    bool Fraction(milliseconds& value) {
        double fraction = 0;
        double scale = 0.1;
        size_t digits = 0;
        // Takes any number of digits. Those past the millisecond still affect rounding: .1239
        // gives 123.9 + 0.5, stored as 124 ms.
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            fraction += (m_text[m_pos++] - '0') * scale;
            scale /= 10;
            ++digits;
        }
        value = milliseconds(static_cast<int64_t>(fraction * 1000 + 0.5));
        // A point followed by no digit is a failure, so "12:00:00." is rejected.
        return digits > 0;
    }
    // Z, or a sign and HH[[:]MM].
    bool Offset(int& offsetSeconds) {
        if (Take('Z')) {
            offsetSeconds = 0;
            return true;
        }
        // The sign is read before Take consumes it.
        const bool negative = Peek('-');
        if (!Take('+') && !Take('-')) return false;
        int hours = 0;
        int minutes = 0;
        if (!Digits(2, hours)) return false;
        const bool colon = Take(':');
        // Minutes are read when a colon was written or text remains after the hours. So +01, +0130
        // and +01:30 all parse, while "+01:" fails for lack of two digits.
        if ((colon || !AtEnd()) && !Digits(2, minutes)) return false;
        if (hours > 23 || minutes > 59) return false;
        // +05:30 gives 19800 seconds; -05:30 gives -19800.
        offsetSeconds = (negative ? -1 : 1) * (hours * 3600 + minutes * 60);
        return true;
    }

  private:
    std::string_view m_text;
    size_t m_pos = 0;
};

}  // namespace

std::string IsoTimeText(system_clock::time_point time) {
    const WallClock clock = LocalWallClock(time);
    char millis[8];
    // Always three digits, so 7 ms reads as .007.
    std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(clock.time.subseconds().count()));
    return DateText(clock.date) + "T" + TimeOfDayText(clock.time) + millis + OffsetText(clock.offsetSeconds);
}

std::string ClockTimeText(system_clock::time_point time) { return TimeOfDayText(LocalWallClock(time).time); }

std::string DateTimeText(system_clock::time_point time) {
    const WallClock clock = LocalWallClock(time);
    return DateText(clock.date) + " " + TimeOfDayText(clock.time);
}

std::optional<system_clock::time_point> TimeFromIsoText(std::string_view text) {
    IsoReader reader(text);
    int yearValue = 0, monthValue = 0, dayValue = 0, hour = 0, minute = 0, second = 0;
    // Every separator is required and every field has a fixed digit count, so "2026-1-4" or a
    // space in place of T is rejected.
    if (!reader.Digits(4, yearValue) || !reader.Take('-') || !reader.Digits(2, monthValue) || !reader.Take('-') ||
        !reader.Digits(2, dayValue) || !reader.Take('T') || !reader.Digits(2, hour) || !reader.Take(':') ||
        !reader.Digits(2, minute) || !reader.Take(':') || !reader.Digits(2, second))
        return std::nullopt;
    const year_month_day date{year(yearValue), month(static_cast<unsigned>(monthValue)),
                              day(static_cast<unsigned>(dayValue))};
    // date.ok() rejects days the month lacks, such as February 30. A second of 60 is refused too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    milliseconds fraction(0);
    // The fraction is optional, but a point must be followed by digits.
    if (reader.Take('.') && !reader.Fraction(fraction)) return std::nullopt;
    // The fields are treated as if they were UTC; the offset is subtracted at the end to get the
    // true instant.
    const auto wallTime = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) + fraction;
    // Nothing after the seconds means the text is local time.
    if (reader.AtEnd()) {
        // Local time: the zone's offset at that moment, as the system knows it.
        std::tm local{};
        local.tm_year = yearValue - 1900;
        local.tm_mon = monthValue - 1;
        local.tm_mday = dayValue;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        // A tm_isdst of -1 lets mktime decide whether daylight saving was in force on that date,
        // rather than assuming either way.
        local.tm_isdst = -1;
        const std::time_t moment = std::mktime(&local);
        // -1 is mktime's failure value.
        if (moment == static_cast<std::time_t>(-1)) return std::nullopt;
        return system_clock::time_point(seconds(moment)) + fraction;
    }
    int offsetSeconds = 0;
    // Any text left after the offset fails the parse.
    if (!reader.Offset(offsetSeconds) || !reader.AtEnd()) return std::nullopt;
    // 12:00+01:00 is 11:00 UTC: the offset is subtracted from the wall time.
    return system_clock::time_point(wallTime - seconds(offsetSeconds));
}

}  // namespace qxr
