#pragma once
// How many terminal columns a UTF-8 text takes: a station, an operator or a file may be named in any
// script, and a table lines up only when its cells are measured as the terminal draws them, not in
// bytes or characters. A wide East Asian character takes two columns, a combining mark none.
#include <cstddef>
#include <string>
#include <string_view>

namespace qxr {

// Bytes that are no valid UTF-8 count one column each, as the replacement sign a terminal draws.
size_t DisplayWidth(std::string_view text);

// The longest front of `text` that takes at most `columns` columns, cut between whole characters
// (a combining mark stays with its letter).
std::string CutToDisplayWidth(std::string_view text, size_t columns);

}  // namespace qxr
