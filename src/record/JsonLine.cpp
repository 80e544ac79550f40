/*
 * Builds each JSON line in an nlohmann ordered_json object, so fields print in the order they are
 * first set. Both json flavours are serialized through one compact dump that writes U+FFFD for bad
 * UTF-8 instead of throwing.
 */
#include "record/JsonLine.h"

#include <cmath>

namespace qxr {

namespace {

template <typename Json>
std::string Compact(const Json& value) {
    // An indent of -1 selects the compact form, which has no line breaks.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string JsonText(const nlohmann::json& value) { return Compact(value); }
std::string JsonText(const nlohmann::ordered_json& value) { return Compact(value); }

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
    m_object[std::string(key)] = std::string(value);
    return *this;
}

JsonLine& JsonLine::Number(std::string_view key, int64_t value) {
    m_object[std::string(key)] = value;
    return *this;
}

JsonLine& JsonLine::Fixed(std::string_view key, double value, int decimals) {
    // JSON has no infinity or NaN; a rate before the first byte is simply 0.
    if (!std::isfinite(value)) value = 0;
    // With no decimals, llround rounds half away from zero, so 2.5 is written as 3.
    if (decimals <= 0) return Number(key, std::llround(value));
    // With 2 decimals, 3.14159 becomes round(314.159) / 100 = 3.14.
    const double scale = std::pow(10.0, decimals);
    m_object[std::string(key)] = std::round(value * scale) / scale;
    return *this;
}

JsonLine& JsonLine::Bool(std::string_view key, bool value) {
    m_object[std::string(key)] = value;
    return *this;
}

JsonLine& JsonLine::Value(std::string_view key, nlohmann::ordered_json value) {
    m_object[std::string(key)] = std::move(value);
    return *this;
}

JsonLine& JsonLine::Append(const JsonLine& more) {
    // A key both objects hold keeps its place in this object but takes the value from `more`.
    for (const auto& [key, value] : more.m_object.items()) m_object[key] = value;
    return *this;
}

}  // namespace qxr
