#include "image/HexCheck.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "image/TextFile.h"

namespace qxr {

namespace {

constexpr uint8_t kNotADigit = 0xFF;
// The one end record at which the conversion stops reading.
constexpr std::string_view kEndWord = ":00000001FF";

// The value of every character as a hex digit of either case; kNotADigit for the others. The walk
// reads every pair of a multi-MiB image, so this is a table rather than a chain of tests.
constexpr std::array<uint8_t, 256> kDigitValues = [] {
    std::array<uint8_t, 256> values{};
    values.fill(kNotADigit);
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
        values['a' + i] = static_cast<uint8_t>(10 + i);
        values['A' + i] = static_cast<uint8_t>(10 + i);
    }
    return values;
}();

// What ends a word for the conversion; carriage returns are gone before the check.
bool IsRecordBreak(char c) { return c == '\n' || c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

HexCheckResult Stop(std::string_view text, HexCheckFault fault, size_t record, size_t position) {
    HexCheckResult result;
    result.fault = fault;
    result.record = record;
    result.position = position;
    const auto before = text.substr(0, std::min(position, text.size()));
    result.line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    return result;
}

}  // namespace

uint8_t HexPairValue(char first, char second) {
    unsigned value = 0;
    for (char c : {first, second}) {
        const uint8_t digit = kDigitValues[static_cast<unsigned char>(c)];
        if (digit != kNotADigit) value = value * 16 + digit;
    }
    return static_cast<uint8_t>(value);
}

HexCheckResult CheckHexRecords(std::string_view text) {
    constexpr uint8_t kEndChecksum = 0xFF;
    const size_t size = text.size();
    size_t position = 0;
    // Past an end record that is not the conversion's end word: the conversion reads on there, so
    // the records it reads are checked too, up to its end word or the end of the text.
    bool pastEnd = false;
    for (size_t record = 0;; ++record) {
        if (pastEnd && text.find_first_not_of(" \t\n\f\v", position) == std::string_view::npos) return {};
        // Byte count at +1..+2, checksum at +9+2LL..+10+2LL: both must lie inside the text.
        if (position + 2 >= size) {
            return Stop(text, HexCheckFault::TextEndsBeforeEndRecord, record, position);
        }
        // The conversion takes words between white space as records: a record that does not begin
        // with its mark, or runs on into the next one, would be read there other than here.
        if (text[position] != ':') return Stop(text, HexCheckFault::RecordMarkMissing, record, position);
        const size_t byteCount = HexPairValue(text[position + 1], text[position + 2]);
        const size_t checksumAt = position + 9 + 2 * byteCount;
        if (checksumAt + 1 >= size) {
            return Stop(text, HexCheckFault::TextEndsBeforeEndRecord, record, position);
        }

        // Every field from the byte count to the checksum, the end record's included, must be hex
        // digits: the conversion copies data digits as they stand, and the update refuses a packet
        // file holding anything else. The byte count, the address, the type and the data bytes are
        // summed on the way.
        unsigned sum = 0;
        for (size_t at = position + 1; at <= checksumAt; at += 2) {
            const uint8_t high = kDigitValues[static_cast<unsigned char>(text[at])];
            const uint8_t low = kDigitValues[static_cast<unsigned char>(text[at + 1])];
            if (high == kNotADigit || low == kNotADigit) {
                auto result = Stop(text, HexCheckFault::NotAHexDigit, record, position);
                result.badCharacter = high == kNotADigit ? text[at] : text[at + 1];
                return result;
            }
            if (at < checksumAt) sum += high * 16u + low;
        }
        const uint8_t checksum = HexPairValue(text[checksumAt], text[checksumAt + 1]);

        if (byteCount == 0 && checksum == kEndChecksum) {
            const size_t separatorAt = position + 11;
            const bool atTextEnd = separatorAt >= size;
            if (!pastEnd && (atTextEnd || text[separatorAt] != '\n')) {
                return Stop(text, HexCheckFault::EndRecordWithoutLineFeed, record, position);
            }
            if (!atTextEnd && !IsRecordBreak(text[separatorAt])) {
                auto result = Stop(text, HexCheckFault::NoBreakAfterRecord, record, position);
                result.badCharacter = text[separatorAt];
                return result;
            }
            if (atTextEnd || text.substr(position, kEndWord.size()) == kEndWord) return {};
            pastEnd = true;
            position = separatorAt + 1;
            continue;
        }

        const auto expected = static_cast<uint8_t>(0x100 - (sum & 0xFF));
        if (expected != checksum) {
            auto result = Stop(text, HexCheckFault::ChecksumMismatch, record, position);
            result.statedChecksum = checksum;
            result.expectedChecksum = expected;
            return result;
        }
        const size_t separatorAt = checksumAt + 2;
        if (separatorAt < size && !IsRecordBreak(text[separatorAt])) {
            auto result = Stop(text, HexCheckFault::NoBreakAfterRecord, record, position);
            result.badCharacter = text[separatorAt];
            return result;
        }
        position = separatorAt + 1;  // past the checksum and the one separator
    }
}

HexCheckResult CheckHexFileText(std::string_view text) {
    std::string records;
    records.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r') {
            records.push_back(text[at]);
            continue;
        }
        // Several carriage returns before the line feed still end the line.
        const size_t next = text.find_first_not_of('\r', at);
        if (next == std::string_view::npos || text[next] != '\n') {
            HexCheckResult result = Stop(text, HexCheckFault::LoneCarriageReturn, 0, at);
            // The record it stands in: the line's records so far.
            const size_t lineStart = text.rfind('\n', at);
            result.record = 0;
            for (size_t i = 0; i < (lineStart == std::string_view::npos ? 0 : lineStart + 1); ++i)
                if (text[i] == ':') ++result.record;
            return result;
        }
    }
    return CheckHexRecords(records);
}

bool CheckHexText(std::string_view text) { return CheckHexRecords(text).Passed(); }

std::string DescribeHexCheck(const HexCheckResult& result) {
    char where[64];
    std::snprintf(where, sizeof where, "line %zu (record %zu): ", result.line, result.record);
    switch (result.fault) {
        case HexCheckFault::None:
            return "all records check out";
        case HexCheckFault::ChecksumMismatch: {
            char detail[80];
            std::snprintf(detail, sizeof detail, "checksum is %02X, the record's bytes call for %02X",
                          result.statedChecksum, result.expectedChecksum);
            return where + std::string(detail);
        }
        case HexCheckFault::NotAHexDigit: {
            const auto c = static_cast<unsigned char>(result.badCharacter);
            char detail[64];
            if (c > ' ' && c < 0x7F) {
                std::snprintf(detail, sizeof detail, "'%c' is not a hex digit", c);
            } else {
                std::snprintf(detail, sizeof detail, "byte %02X is not a hex digit", c);
            }
            return where + std::string(detail);
        }
        case HexCheckFault::RecordMarkMissing:
            return where + std::string("the record does not begin with ':'");
        case HexCheckFault::NoBreakAfterRecord:
            return where + std::string("no line break after the record's checksum");
        case HexCheckFault::EndRecordWithoutLineFeed:
            return where + std::string("the end record is not followed by a line feed");
        case HexCheckFault::TextEndsBeforeEndRecord:
            return where + std::string("the text ends before an end record");
        case HexCheckFault::LoneCarriageReturn:
            return where + std::string("a carriage return inside the line, not before its line feed");
    }
    return where + std::string("unknown fault");
}

std::optional<std::string> ReadHexText(const std::filesystem::path& path) {
    auto file = image::ReadTextFile(path);
    if (file.status != image::TextReadStatus::Ok) return std::nullopt;
    std::erase(file.text, '\r');
    return std::move(file.text);
}

}  // namespace qxr
