#pragma once
// A unit's serial number as a scanner reads it: the line cut to the serial, and refused when it
// cannot be one (a misread, half a label, another barcode on the unit) before it names a record.
#include <cstddef>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <variant>

namespace qxr::production {

// Longer than any serial a label carries: a scan of another code, or two scans run together.
constexpr size_t kMaxSerialChars = 128;

// The serial in a scanned or typed line: without the blanks around it and the CR (or CR LF) a
// scanner ends its line with.
std::string TrimScannedLine(std::string_view line);

// A pattern that cannot be used: a usage error that names it.
struct SerialPatternError {
    std::string text;
};

// A pattern that the whole serial must match (ECMAScript syntax, as --serial-pattern takes it).
class SerialPattern {
  public:
    // The pattern, or why not: "the serial pattern \"QX-[0-9\" is not a regular expression: ...".
    static std::variant<SerialPattern, SerialPatternError> Make(std::string_view pattern);

    const std::string& Text() const { return m_text; }
    // None when the whole of `serial` matches; else why not.
    std::optional<std::string> Refusal(std::string_view serial) const;

  private:
    SerialPattern(std::string text, std::regex regex) : m_text(std::move(text)), m_regex(std::move(regex)) {}

    std::string m_text;
    std::regex m_regex;
};

// None when `serial` (trimmed already) can name a unit; else the reason, for the port's line:
// empty, too long, a control character in it, or not matching the pattern when one is given.
std::optional<std::string> SerialRefusal(std::string_view serial,
                                         const std::optional<SerialPattern>& pattern);

}  // namespace qxr::production
