#pragma once
// The time an update has left, from the rate measured so far, and the progress bar's text.
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qxr {

// The time left when `done` of `total` units took `elapsed`: the rest at the same rate, rounded up
// to whole seconds. None while there is no rate yet (nothing done, no time passed) and when
// there is nothing left or nothing to do.
std::optional<std::chrono::seconds> TimeLeft(int64_t done, int64_t total, std::chrono::milliseconds elapsed);

// "1:12", "0:05", "1:02:03".
std::string DurationText(std::chrono::seconds duration);

// "34% · 1:12 left", or "34%" while there is no time to show.
std::string ProgressText(int64_t done, int64_t total, std::chrono::milliseconds elapsed);

// ProgressText as a QProgressBar format. The bar replaces "%p", "%v" and "%m"; the text never holds
// one, as its '%' is always followed by a space or ends it.
QString ProgressBarFormat(int64_t done, int64_t total, std::chrono::milliseconds elapsed);

}  // namespace qxr
