#pragma once
// One JSON object on one line, built field by field: the events and the trace are read line by line
// by other programs, so each object must be complete and must never contain a line break.
#include <cstdint>
#include <string>
#include <string_view>

namespace qxr {

// The text as the inside of a JSON string: quotes, backslashes and control characters escaped.
std::string JsonEscape(std::string_view text);

class JsonLine {
  public:
    JsonLine& Text(std::string_view key, std::string_view value);
    JsonLine& Number(std::string_view key, int64_t value);
    // A number with `decimals` digits after the point.
    JsonLine& Fixed(std::string_view key, double value, int decimals);
    JsonLine& Bool(std::string_view key, bool value);
    // A value already in JSON form (an array, an object, null).
    JsonLine& Raw(std::string_view key, std::string_view json);

    // The object, without a line feed.
    std::string Str() const { return "{" + m_fields + "}"; }

  private:
    void Key(std::string_view key);
    std::string m_fields;
};

}  // namespace qxr
