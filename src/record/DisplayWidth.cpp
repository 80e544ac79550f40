#include "record/DisplayWidth.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qxr {
namespace {

struct WidthRange {
    char32_t first;
    char32_t last;
    uint8_t columns;
};

// Generated from the wcwidth library by scripts/display-width-table.py: the same widths on every
// system, Windows included, which has no wcwidth of its own.
constexpr WidthRange kWidthRanges[] = {
#include "record/DisplayWidthTable.inc"
};

size_t ColumnsOf(char32_t codePoint) {
    const auto* range = std::upper_bound(std::begin(kWidthRanges), std::end(kWidthRanges), codePoint,
                                         [](char32_t c, const WidthRange& r) { return c < r.first; });
    if (range == std::begin(kWidthRanges)) return 1;
    --range;
    return codePoint <= range->last ? range->columns : 1;
}

struct Decoded {
    char32_t codePoint;
    size_t length;  // bytes taken; 1 for a byte that starts no valid sequence
    bool valid;
};

// One character from the front of `text` (not empty). Overlong forms, surrogates and sequences cut
// short are not valid: their first byte is taken alone.
Decoded DecodeFront(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {lead, 1, true};
    size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
        return {0, 1, false};
    }
    if (text.size() < length) return {0, 1, false};
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return {0, 1, false};
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return {0, 1, false};
    return {codePoint, length, true};
}

// Calls `each(bytes, columns)` for every character of `text` in order; stops when it returns false.
template <typename Each>
void ForEachCharacter(std::string_view text, Each each) {
    while (!text.empty()) {
        const Decoded decoded = DecodeFront(text);
        if (!each(decoded.length, decoded.valid ? ColumnsOf(decoded.codePoint) : size_t{1})) return;
        text.remove_prefix(decoded.length);
    }
}

}  // namespace

size_t DisplayWidth(std::string_view text) {
    size_t width = 0;
    ForEachCharacter(text, [&](size_t, size_t columns) {
        width += columns;
        return true;
    });
    return width;
}

std::string CutToDisplayWidth(std::string_view text, size_t columns) {
    size_t width = 0;
    size_t bytes = 0;
    ForEachCharacter(text, [&](size_t length, size_t characterColumns) {
        if (width + characterColumns > columns) return false;
        width += characterColumns;
        bytes += length;
        return true;
    });
    return std::string(text.substr(0, bytes));
}

}  // namespace qxr
