#pragma once
// The record check that an imported Intel HEX text must pass before it may be sent, and the
// text-mode read that feeds it.
//
// Records are taken to follow one another with exactly one separator character between them, as
// they do in a well-formed file once the carriage returns are dropped; each begins with ':' and the
// separator is a line feed or another blank, so the records are the words the conversion reads. The
// walk ends at the first record with byte count 0 and checksum 0xFF; the text passes when a line
// feed follows that record's checksum, every record before it sums correctly, and every field of
// every record up to there is written in hex digits. When that end record is not ":00000001FF" (lower
// case, another type), the conversion reads on, so the walk goes on too, over records held to the
// same rules, to ":00000001FF" or the end of the text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qxr {

// The value 0..255 of two characters read as hex digits, the first one high. A character that is not
// a hex digit is passed over without a shift: "3c" and "3C" give 60, "G5" gives 5, two blanks give 0.
uint8_t HexPairValue(char first, char second);

enum class HexCheckFault {
    None,
    ChecksumMismatch,    // a record before the end record does not sum to 0
    RecordMarkMissing,   // a record does not begin with ':' (a blank line, a stray character)
    NoBreakAfterRecord,  // a record before the end record runs on without a line break
    NotAHexDigit,        // a record's fields (the end record's too) hold a character that is not a hex digit
    EndRecordWithoutLineFeed,  // the end record is not followed by a line feed
    TextEndsBeforeEndRecord,   // the text (empty, or cut short) runs out before an end record
    LoneCarriageReturn,        // a carriage return that does not end its line
};

struct HexCheckResult {
    HexCheckFault fault = HexCheckFault::None;
    size_t record = 0;             // 0-based number of the record where the walk stopped
    size_t position = 0;           // offset of that record's first character in the text
    size_t line = 1;               // 1-based line of that position
    uint8_t statedChecksum = 0;    // for ChecksumMismatch: the record's own checksum ...
    uint8_t expectedChecksum = 0;  // ... and the one its bytes call for
    char badCharacter = 0;         // for NotAHexDigit: the first such character

    bool Passed() const { return fault == HexCheckFault::None; }
};

// The record walk with the reason it stopped. It reads only inside `text` and has no limit on the
// number of records: a large image is walked to its end record.
HexCheckResult CheckHexRecords(std::string_view text);

// The check of a file's text as read, carriage returns still in it. A carriage return that does not
// end a line is refused: the conversion takes it as a break, so a record it stands in would convert
// as two words and shift the image. The others are dropped, and the records walked.
HexCheckResult CheckHexFileText(std::string_view text);

// True when the text passes the record check.
bool CheckHexText(std::string_view text);

// One line for a person, e.g. "line 12 (record 11): checksum is 3A, the record's bytes call for 3B".
std::string DescribeHexCheck(const HexCheckResult& result);

// The HEX file's text as the check wants it: every carriage return dropped wherever it stands,
// reading stopped at the first byte 26. Nothing when the file cannot be opened or read through,
// so the caller can say "cannot read file ...".
std::optional<std::string> ReadHexText(const std::filesystem::path& path);

}  // namespace qxr
