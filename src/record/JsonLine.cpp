#include "record/JsonLine.h"

#include <cmath>
#include <cstdio>

namespace qxr {

std::string JsonEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"':
                escaped += "\\\"";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
                    escaped += code;
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

void JsonLine::Key(std::string_view key) {
    if (!m_fields.empty()) m_fields += ',';
    m_fields += '"';
    m_fields += JsonEscape(key);
    m_fields += "\":";
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
    Key(key);
    m_fields += '"';
    m_fields += JsonEscape(value);
    m_fields += '"';
    return *this;
}

JsonLine& JsonLine::Number(std::string_view key, int64_t value) {
    Key(key);
    m_fields += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::Fixed(std::string_view key, double value, int decimals) {
    Key(key);
    // JSON has no infinity or NaN; a rate before the first byte is simply 0.
    if (!std::isfinite(value)) value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    m_fields += text;
    return *this;
}

JsonLine& JsonLine::Bool(std::string_view key, bool value) {
    Key(key);
    m_fields += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::Raw(std::string_view key, std::string_view json) {
    Key(key);
    m_fields += json;
    return *this;
}

}  // namespace qxr
