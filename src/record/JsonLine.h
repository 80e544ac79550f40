#pragma once
// One JSON object on one line, built field by field in the order the fields are given: the events
// and the trace are read line by line by other programs, so each object must be complete and must
// never contain a line break.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace qxr {

// Compact, on one line; text that is no valid UTF-8 (a device's bytes, a path from another code
// page) is written with U+FFFD in place of the bad bytes rather than making the line unreadable.
std::string JsonText(const nlohmann::json& value);
std::string JsonText(const nlohmann::ordered_json& value);

class JsonLine {
  public:
    JsonLine& Text(std::string_view key, std::string_view value);
    JsonLine& Number(std::string_view key, int64_t value);
    // A number rounded to `decimals` digits after the point; with none, a whole number.
    JsonLine& Fixed(std::string_view key, double value, int decimals);
    JsonLine& Bool(std::string_view key, bool value);
    // Any JSON value: an array, an object, null.
    JsonLine& Value(std::string_view key, nlohmann::ordered_json value);
    // Every field of `more` after these, in its order.
    JsonLine& Append(const JsonLine& more);

    // The object, without a line feed.
    std::string Str() const { return JsonText(m_object); }

  private:
    nlohmann::ordered_json m_object = nlohmann::ordered_json::object();
};

}  // namespace qxr
