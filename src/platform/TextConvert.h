#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qxr {

// A whole decimal integer (optional sign, surrounding blanks allowed), or nothing.
std::optional<int32_t> ParseDecimal(const std::string& text);
// As ParseDecimal, but a text that is not an integer raises AppError
// "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string& text);

}  // namespace qxr
