// A scanned serial: trimmed, refused when it cannot name a unit, checked against the line's pattern.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "production/SerialCheck.h"

namespace qxr::production {
namespace {

// Builds a pattern and records a non-fatal failure with the error's text if Make refuses it.
// std::get then throws on the error alternative, which ends the test.
SerialPattern Pattern(const std::string& text) {
    auto made = SerialPattern::Make(text);
    if (auto* error = std::get_if<SerialPatternError>(&made)) ADD_FAILURE() << error->text;
    return std::get<SerialPattern>(std::move(made));
}

// Leading and trailing blanks, tabs, CR and LF are cut, while blanks inside are kept. A line that
// is only a CR becomes empty.
TEST(SerialCheckTest, AScannedLineIsCutToItsSerial) {
    EXPECT_EQ(TrimScannedLine("QX-0042\r\n"), "QX-0042");
    EXPECT_EQ(TrimScannedLine("QX-0042\r"), "QX-0042");
    EXPECT_EQ(TrimScannedLine(" \tQX 0042  "), "QX 0042") << "blanks inside stay";
    EXPECT_EQ(TrimScannedLine("\r"), "");
}

// The pattern must match the whole serial: longer, prefixed, shorter and lower-case forms are
// refused. A control character is shown escaped, as \x1D, and empty or overlong scans get refusals
// of their own that do not depend on the pattern.
TEST(SerialCheckTest, ASerialIsTakenOnlyWhenTheWholeOfItMatches) {
    const std::optional<SerialPattern> pattern = Pattern(R"(QX-\d{4})");
    struct Case {
        std::string serial;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"QX-0042", std::nullopt},
        {"QX-00421", "serial \"QX-00421\" does not match the pattern QX-\\d{4}: a misread? scan it again"},
        {"XQX-0042", "serial \"XQX-0042\" does not match the pattern QX-\\d{4}: a misread? scan it again"},
        {"QX-004", "serial \"QX-004\" does not match the pattern QX-\\d{4}: a misread? scan it again"},
        {"qx-0042", "serial \"qx-0042\" does not match the pattern QX-\\d{4}: a misread? scan it again"},
        {"QX-00\x1d"
         "42",
         "serial \"QX-00\\x1D42\" holds a control character: a misread? scan it again"},
        {"", "the scan holds no serial: scan it again"},
        {std::string(129, '7'),
         "the scan is 129 characters long, longer than a serial (128): scan the serial's label alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        // nullopt means the serial is taken; otherwise the text is the operator's refusal.
        EXPECT_EQ(SerialRefusal(c.serial, pattern), c.refusal);
    }
    // Without a pattern any readable serial goes; the rest is refused all the same.
    EXPECT_EQ(SerialRefusal("anything 42", std::nullopt), std::nullopt);
    // 128 characters is the longest length accepted; the 129-character case above is refused.
    EXPECT_EQ(SerialRefusal(std::string(128, '7'), std::nullopt), std::nullopt);
    // A tab counts as a control character, so it is refused even with no pattern.
    EXPECT_TRUE(SerialRefusal("QX\t42", std::nullopt));
}

TEST(SerialCheckTest, AnAlternativeMatchesOnlyAsAWhole) {
    // ECMAScript's "|" binds loosest: "A|B" must not pass "Axyz" by matching its beginning.
    const std::optional<SerialPattern> pattern = Pattern("QX-[0-9]+|RV-[0-9]+");
    EXPECT_EQ(SerialRefusal("RV-12", pattern), std::nullopt);
    // Passing each alternative on a different part of the string is not enough; the whole string
    // has to match one alternative.
    EXPECT_TRUE(SerialRefusal("QX-12RV-12", pattern));
    // SerialRefusal does no trimming: a trailing blank fails the match, so callers trim with
    // TrimScannedLine first.
    EXPECT_TRUE(SerialRefusal("QX-12 ", pattern));
}

TEST(SerialCheckTest, APatternThatCannotBeUsedIsNamed) {
    // The four cases are an unclosed bracket, an unclosed group, a repeat with nothing before it,
    // and a brace range whose bounds are reversed.
    for (const std::string bad : {"QX-[0-9", "(QX", "*QX", "QX{2,1}"}) {
        SCOPED_TRACE(bad);
        const auto made = SerialPattern::Make(bad);
        ASSERT_TRUE(std::holds_alternative<SerialPatternError>(made));
        const std::string& text = std::get<SerialPatternError>(made).text;
        // rfind at position 0 tests whether the text begins with the prefix. The prefix quotes the
        // pattern and is followed by the regex library's own reason.
        EXPECT_EQ(text.rfind("the serial pattern \"" + bad + "\" is not a regular expression: ", 0), 0u)
            << text;
        // The message ends without a full stop.
        EXPECT_NE(text.back(), '.');
    }
    // The empty pattern is refused with a message of its own rather than as a malformed
    // expression.
    const auto empty = SerialPattern::Make("");
    ASSERT_TRUE(std::holds_alternative<SerialPatternError>(empty));
    EXPECT_EQ(std::get<SerialPatternError>(empty).text,
              "the serial pattern is empty: it would refuse every serial");
}

}  // namespace
}  // namespace qxr::production
