/*
 * Parses a blank-trimmed decimal int32; StrToInt raises AppError wherever ParseDecimal gives
 * nothing.
 */
#include "platform/TextConvert.h"

#include <charconv>

#include "platform/AppError.h"

namespace qxr {

std::optional<int32_t> ParseDecimal(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    const char* first = text.data() + begin;
    const char* last = text.data() + end + 1;
    // from_chars accepts '-' but not '+', so one plus is stepped over here: " +42 " parses as 42.
    if (*first == '+') ++first;
    int32_t value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value, 10);
    // Values beyond int32 range, trailing characters as in "12a", and a lone "+" all give nothing.
    if (ec != std::errc() || ptr != last || first == last) return std::nullopt;
    return value;
}

int32_t StrToInt(const std::string& text) {
    if (auto value = ParseDecimal(text)) return *value;
    throw AppError("'" + text + "' is not a valid integer value");
}

}  // namespace qxr
