/*
 * Estimates an update's remaining time from its rate so far and builds the progress text from it.
 * ProgressText joins the percentage with TimeLeft's estimate as formatted by DurationText, and
 * ProgressBarFormat hands that text to the progress bar.
 */
#include "app/TimeLeft.h"

#include <algorithm>
#include <cstdio>

namespace qxr {

using namespace std::chrono;

std::optional<seconds> TimeLeft(int64_t done, int64_t total, milliseconds elapsed) {
    if (done <= 0 || total <= 0 || done >= total || elapsed <= milliseconds::zero()) return std::nullopt;
    // elapsed * rest / done, in integers, rounded up: "0:00 left" never shows while work remains.
    const auto rest = static_cast<long double>(total - done);
    // For example, 3 of 10 units in 1000 ms gives 1000 * 7 / 3 = 2333.3 ms; whole is 2, and 2000 <
    // 2333.3 rounds it up to 3 seconds.
    const long double leftMs =
        static_cast<long double>(elapsed.count()) * rest / static_cast<long double>(done);
    const auto whole = static_cast<int64_t>(leftMs / 1000.0L);
    return seconds(whole * 1000 < leftMs ? whole + 1 : whole);
}

std::string DurationText(seconds duration) {
    // A negative duration shows as 0:00; 3723 seconds give 1:02:03.
    const int64_t total = duration.count() < 0 ? 0 : duration.count();
    const int64_t hours = total / 3600;
    const int64_t minutes = total / 60 % 60;
    const int64_t secs = total % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(secs));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes),
                      static_cast<long long>(secs));
    return text;
}

std::string ProgressText(int64_t done, int64_t total, milliseconds elapsed) {
    // done is clamped to 0..total, so 120 of 100 shows 100%, and a total of 0 or less shows 0%.
    const int64_t percent = total > 0 ? std::clamp<int64_t>(done, 0, total) * 100 / total : 0;
    std::string text = std::to_string(percent) + "%";
    if (const auto left = TimeLeft(done, total, elapsed)) text += " \u00B7 " + DurationText(*left) + " left";
    return text;
}

QString ProgressBarFormat(int64_t done, int64_t total, milliseconds elapsed) {
    return QString::fromStdString(ProgressText(done, total, elapsed));
}

}  // namespace qxr
