/*
 * Checks a scanned serial before it is used. TrimScannedLine cuts the blanks and line end from the
 * raw line. SerialRefusal then refuses a serial that is empty, too long or holds a control
 * character, and, when a SerialPattern is given, one the pattern does not wholly match.
 * SerialPattern::Make compiles the pattern once and reports a bad one as a SerialPatternError
 * instead of throwing. Each refusal is a sentence for the operator, with the serial quoted through
 * Shown so unprintable bytes stay visible.
 */
#include "production/SerialCheck.h"

#include <cstdio>

namespace qxr::production {
namespace {

// The cast comes first so that bytes above 0x7F, which are negative as a plain char, are not taken
// for control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The serial as the operator can read it back: a control character shown as \xNN.
std::string Shown(std::string_view serial) {
    std::string shown = "\"";
    for (char c : serial) {
        if (IsControl(c)) {
            char escaped[8];
            // A byte 0x0D becomes the four characters \x0D; the 8-byte buffer holds them and the
            // terminator.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown + "\"";
}

std::string WithoutFinalPoint(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

std::string TrimScannedLine(std::string_view line) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t begin = line.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) return {};
    // Example: "  AB12\r\n" gives begin 2 and last 5, so 5 + 1 - 2 = 4 characters, "AB12".
    return std::string(line.substr(begin, line.find_last_not_of(kBlanks) + 1 - begin));
}

std::variant<SerialPattern, SerialPatternError> SerialPattern::Make(std::string_view pattern) {
    const std::string text(pattern);
    if (text.empty()) return SerialPatternError{"the serial pattern is empty: it would refuse every serial"};
    try {
        return SerialPattern(text, std::regex(text, std::regex::ECMAScript));
    } catch (const std::regex_error& error) {
        return SerialPatternError{"the serial pattern \"" + text +
                                  "\" is not a regular expression: " + WithoutFinalPoint(error.what())};
    }
}

std::optional<std::string> SerialPattern::Refusal(std::string_view serial) const {
    try {
        if (std::regex_match(serial.begin(), serial.end(), m_regex)) return std::nullopt;
    } catch (const std::regex_error& error) {
        // A pattern that backtracks without end on this serial: refused rather than guessed.
        return "serial " + Shown(serial) + " cannot be checked against the pattern " + m_text + ": " +
               WithoutFinalPoint(error.what());
    }
    return "serial " + Shown(serial) + " does not match the pattern " + m_text + ": a misread? scan it again";
}

std::optional<std::string> SerialRefusal(std::string_view serial,
                                         const std::optional<SerialPattern>& pattern) {
    if (serial.empty()) return "the scan holds no serial: scan it again";
    // The length is checked before the characters are scanned or shown, so an overlong scan is
    // reported by its length alone.
    if (serial.size() > kMaxSerialChars)
        return "the scan is " + std::to_string(serial.size()) + " characters long, longer than a serial (" +
               std::to_string(kMaxSerialChars) + "): scan the serial's label alone";
    for (char c : serial)
        if (IsControl(c))
            return "serial " + Shown(serial) + " holds a control character: a misread? scan it again";
    return pattern ? pattern->Refusal(serial) : std::nullopt;
}

}  // namespace qxr::production
