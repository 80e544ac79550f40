/*
 * Exercises the HEX record checker through its entry points. HexPairValue decodes one digit pair.
 * CheckHexRecords walks text record by record and reports the first fault with a zero-based record
 * index and a one-based line. CheckHexText is its yes-or-no form. CheckHexFileText takes raw file
 * text with carriage returns. DescribeHexCheck turns a result into a message, and ReadHexText
 * reads a file. Most cases build records with test::Record, which gives correct checksums, and
 * then change single characters so that exactly one fault is expected.
 */
#include <gtest/gtest.h>

#include <string>

#include "ImageTestSupport.h"
#include "image/HexCheck.h"

namespace qxr {
namespace {

using test::Image;
using test::Record;

// A character that is not a hex digit is passed over, so the value comes from the other digit
// alone: '5','G' gives 5, not 0x50. Upper and lower case read alike, so 'a','0' gives 0xA0 = 160.
TEST(HexPairValue, ReadsHexDigitsAndPassesOverOthers) {
    const struct {
        char first, second;
        int expected;
    } cases[] = {
        {'3', 'c', 60}, {'3', 'C', 60}, {'F', 'F', 255}, {'0', 'a', 10}, {'a', '0', 160},
        {'G', '5', 5},  {'5', 'G', 5},  {' ', ' ', 0},   {'G', 'G', 0},  {'0', '0', 0},
    };
    for (const auto& c : cases) {
        // Streaming both characters names the failing pair in the report.
        EXPECT_EQ(HexPairValue(c.first, c.second), c.expected) << c.first << c.second;
    }
}

// Casting to unsigned char before std::tolower keeps bytes above 0x7F out of undefined behaviour.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(CheckHexText, Walk) {
    // Two data records at 0 and 3, each ending in a line feed, with no end record; each case
    // appends its own ending.
    const std::string good =
        Record(0x00, 0x0000, {0x01, 0x02, 0x03}) + "\n" + Record(0x00, 0x0003, {0xAB}) + "\n";
    std::string badSum = good;
    // find('\n') + 1 is the second record's ':', so + 12 is offset 11, past ':' and 2 + 4 + 2 + 2
    // digits, which is the first checksum digit; 01+00+03+00+AB = AF, whose complement is 51.
    badSum[good.find('\n') + 12] = '0';  // the second record's checksum "51" becomes "01"
    // record is zero-based and line one-based, so a fault in the first record reads 0 and 1.
    const struct {
        const char* name;
        std::string text;
        HexCheckFault fault;
        size_t record;
        size_t line;
    } cases[] = {
        {"LF line ends", good + ":00000001FF\n", HexCheckFault::None, 0, 1},
        {"lower case digits", Lower(good + ":00000001FF\n"), HexCheckFault::None, 0, 1},
        {"anything after the end record's line feed", good + ":00000001FF\nnot a record\n",
         HexCheckFault::None, 0, 1},
        {"count 00 checksum FF ends the walk whatever its type", good + ":00123403FF\n", HexCheckFault::None,
         0, 1},
        // The conversion stops only at ":00000001FF"; what it reads past another end record is checked.
        {"records past a lower-case end record",
         good + ":00000001ff\n" + Record(0x00, 4, {0x55}) + "\n:00000001FF\n", HexCheckFault::None, 0, 1},
        {"bad checksum past a lower-case end record", good + ":00000001ff\n:0100040055AA\n:00000001FF\n",
         HexCheckFault::ChecksumMismatch, 3, 4},
        {"not hex past an end record of another type", good + ":00000003FF\n:02000000ZZ00FE\n",
         HexCheckFault::NotAHexDigit, 3, 4},
        {"anything past the end word", good + ":00000001FF\n:02000000ZZ00FE\n", HexCheckFault::None, 0, 1},
        {"blank lines past a lower-case end record", good + ":00000001ff\n\n \n", HexCheckFault::None, 0, 1},
        {"lower-case end record as the text's last", good + ":00000001ff\n:00000001ff", HexCheckFault::None,
         0, 1},
        {"end record without line feed", good + ":00000001FF", HexCheckFault::EndRecordWithoutLineFeed, 2, 3},
        {"end record followed by a blank", good + ":00000001FF \n", HexCheckFault::EndRecordWithoutLineFeed,
         2, 3},
        {"wrong checksum", badSum + ":00000001FF\n", HexCheckFault::ChecksumMismatch, 1, 2},
        {"blank line before the end record", good + "\n:00000001FF\n", HexCheckFault::RecordMarkMissing, 2,
         3},
        {"blank at the end of a line",
         Record(0x00, 0, {0x11}) + " \n" + Record(0x00, 1, {0x22}) + "\n:00000001FF\n",
         HexCheckFault::RecordMarkMissing, 1, 1},
        {"records apart by one blank",
         Record(0x00, 0, {0x11}) + " " + Record(0x00, 1, {0x22}) + "\t:00000001FF\n", HexCheckFault::None, 0,
         1},
        {"stray character before the first record", "x" + good + ":00000001FF\n",
         HexCheckFault::RecordMarkMissing, 0, 1},
        // The conversion would read both records as one word and never see the end record.
        {"record runs on into the next", Record(0x00, 0, {0x11}) + "x:00000001FF\n",
         HexCheckFault::NoBreakAfterRecord, 0, 1},
        {"records run on with a colon between", Record(0x00, 0, {0x11}) + "::00000001FF\n",
         HexCheckFault::NoBreakAfterRecord, 0, 1},
        {"ends before an end record", good, HexCheckFault::TextEndsBeforeEndRecord, 2, 3},
        {"last record cut short", good + ":10000000", HexCheckFault::TextEndsBeforeEndRecord, 2, 3},
        {"empty text", "", HexCheckFault::TextEndsBeforeEndRecord, 0, 1},
        {"record claims more bytes than the text holds", ":FF000000\n",
         HexCheckFault::TextEndsBeforeEndRecord, 0, 1},
        // Letters that are no hex digits sum as 0 or pass over, so checksums alone cannot catch them.
        {"data that are not hex digits", good + ":02000000ZZ00FE\n:00000001FF\n", HexCheckFault::NotAHexDigit,
         2, 3},
        {"byte count not hex", ":0G0000000000\n:00000001FF\n", HexCheckFault::NotAHexDigit, 0, 1},
        {"address not hex", good + ":0100X00011EE\n:00000001FF\n", HexCheckFault::NotAHexDigit, 2, 3},
        {"type not hex", ":010000 011EF\n:00000001FF\n", HexCheckFault::NotAHexDigit, 0, 1},
        {"checksum not hex", good + ":0100000011E\n:00000001FF\n", HexCheckFault::NotAHexDigit, 2, 3},
        {"end record not hex", good + ":0000g001FF\n", HexCheckFault::NotAHexDigit, 2, 3},
    };
    // Each case is checked three ways: the fault kind, agreement of the boolean form, and on a
    // fault its position.
    for (const auto& c : cases) {
        const HexCheckResult result = CheckHexRecords(c.text);
        EXPECT_EQ(result.fault, c.fault) << c.name;
        EXPECT_EQ(CheckHexText(c.text), c.fault == HexCheckFault::None) << c.name;
        if (c.fault != HexCheckFault::None) {
            EXPECT_EQ(result.record, c.record) << c.name;
            EXPECT_EQ(result.line, c.line) << c.name;
        }
    }
}

// As read from the file, carriage returns still in. One that ends a line is dropped; one inside a
// line would split its record for the conversion, so the file is refused at that line.
TEST(CheckHexFileText, ALoneCarriageReturnIsRefusedAtItsLine) {
    // The same two records as in the Walk test, kept apart here so that a carriage return can be
    // put between or inside them.
    const std::string first = Record(0x00, 0x0000, {0x01, 0x02, 0x03});
    const std::string second = Record(0x00, 0x0003, {0xAB});
    const struct {
        const char* name;
        std::string text;
        HexCheckFault fault;
        size_t line;
    } cases[] = {
        {"CR LF line ends", first + "\r\n" + second + "\r\n:00000001FF\r\n", HexCheckFault::None, 0},
        {"two CRs before the line feed", first + "\r\r\n" + second + "\n:00000001FF\n", HexCheckFault::None, 0},
        {"a CR after the type field", first + "\n" + second.substr(0, 9) + "\r" + second.substr(9) +
                                          "\n:00000001FF\n",
         HexCheckFault::LoneCarriageReturn, 2},
        {"a CR between two records on one line", first + "\r" + second + "\n:00000001FF\n",
         HexCheckFault::LoneCarriageReturn, 1},
        {"a CR after the end record, at the text's end", first + "\n:00000001FF\r", HexCheckFault::LoneCarriageReturn,
         2},
        {"a bad checksum is still found past CR LF ends", first + "\r\n:0100040055AA\r\n:00000001FF\r\n",
         HexCheckFault::ChecksumMismatch, 2},
    };
    for (const auto& c : cases) {
        const HexCheckResult result = CheckHexFileText(c.text);
        EXPECT_EQ(result.fault, c.fault) << c.name;
        // Only the line is compared here, since the cases carry no record index.
        if (c.fault != HexCheckFault::None) {
            EXPECT_EQ(result.line, c.line) << c.name;
        }
    }
    const HexCheckResult lone = CheckHexFileText(first + "\n" + second.substr(0, 9) + "\r" + second.substr(9));
    EXPECT_EQ(DescribeHexCheck(lone), "line 2 (record 1): a carriage return inside the line, not before its line feed");
}

TEST(CheckHexText, ReportsTheChecksumsOfABadRecord) {
    // The expected checksum is the two's complement of the byte sum: 0x100 - 0x12 = 0xEE.
    const std::string text = ":0100000011EE\n:00000001FF\n";  // 01+00+00+00+11 = 0x12, so CC should be EE
    EXPECT_TRUE(CheckHexText(text));
    std::string bad = text;
    // Index 11 is the first checksum digit, after ':' and the 2 + 4 + 2 + 2 digits of count,
    // address, type and data.
    bad[11] = 'F';  // the checksum "EE" becomes "FE"
    const HexCheckResult result = CheckHexRecords(bad);
    ASSERT_EQ(result.fault, HexCheckFault::ChecksumMismatch);
    // statedChecksum is what the record carries; expectedChecksum is what its bytes call for.
    EXPECT_EQ(result.statedChecksum, 0xFE);
    EXPECT_EQ(result.expectedChecksum, 0xEE);
    // Messages have the form "line N (record M): ", followed by the fault.
    EXPECT_EQ(DescribeHexCheck(result), "line 1 (record 0): checksum is FE, the record's bytes call for EE");
}

// One fault per text; a ';' where the line break belongs gives NoBreakAfterRecord rather than a
// missing ':'.
TEST(CheckHexText, DescribesEachFault) {
    const struct {
        std::string text;
        const char* described;
    } cases[] = {
        {":0100000011EE\n\n:00000001FF\n", "line 2 (record 1): the record does not begin with ':'"},
        {":0100000011EE;:00000001FF\n", "line 1 (record 0): no line break after the record's checksum"},
        {":0100000011EE\n:00000001FF", "line 2 (record 1): the end record is not followed by a line feed"},
        {":0100000011EE\n", "line 2 (record 1): the text ends before an end record"},
    };
    for (const auto& c : cases) EXPECT_EQ(DescribeHexCheck(CheckHexRecords(c.text)), c.described);
}

// A printable character is quoted, and any other is shown as its byte value in two hex digits:
// 0x01 and the blank 0x20. The second literal is split after \x02 because a hex escape would
// otherwise swallow the 00FE that follows.
TEST(CheckHexText, NamesTheCharacterThatIsNotAHexDigit) {
    const struct {
        std::string text;
        const char* described;
    } cases[] = {
        {":02000000ZZ00FE\n:00000001FF\n", "line 1 (record 0): 'Z' is not a hex digit"},
        {":0100000011EE\n:02000000\x01\x02"
         "00FE\n:00000001FF\n",
         "line 2 (record 1): byte 01 is not a hex digit"},
        {":0100000011EE\n:020000000 00FE\n:00000001FF\n", "line 2 (record 1): byte 20 is not a hex digit"},
    };
    for (const auto& c : cases) {
        const HexCheckResult result = CheckHexRecords(c.text);
        EXPECT_EQ(result.fault, HexCheckFault::NotAHexDigit) << c.described;
        EXPECT_EQ(DescribeHexCheck(result), c.described);
    }
}

TEST(CheckHexText, NeverReadsPastTheText) {
    // The view stops right before the end record's line feed; the byte after it is that line feed.
    const std::string full = Image(64, "\n");
    // The view stops before the final line feed, which is still in memory right behind it. The
    // fault therefore proves the checker reads only within the view's size.
    const std::string_view cut(full.data(), full.size() - 1);
    EXPECT_EQ(CheckHexRecords(cut).fault, HexCheckFault::EndRecordWithoutLineFeed);
    // A byte count that points far beyond the view, with valid-looking text behind it.
    const std::string tail = ":FF" + std::string(600, '0');
    EXPECT_EQ(CheckHexRecords(std::string_view(tail.data(), 20)).fault,
              HexCheckFault::TextEndsBeforeEndRecord);
}

TEST(CheckHexText, WalksImagesOfMoreThanTenThousandRecords) {
    // 320000 bytes cross 64 KiB boundaries at 0x10000, 0x20000, 0x30000 and 0x40000, hence four
    // address records.
    const std::string text = Image(20000 * 16, "\n");  // 20000 data records and 4 address records
    EXPECT_TRUE(CheckHexText(text));
    std::string bad = text;
    char& digit =
        bad[bad.size() - std::string(":00000001FF\n").size() - 3];  // the last data record's checksum
    // Swapping '0' and '1' changes the digit whatever it was.
    digit = digit == '0' ? '1' : '0';
    const HexCheckResult result = CheckHexRecords(bad);
    EXPECT_EQ(result.fault, HexCheckFault::ChecksumMismatch);
    // Address records count as records too: 20004 in all, so the last data record has index 20003.
    EXPECT_EQ(result.record, 20000 + 4 - 1);
}

TEST(ReadHexText, DropsEveryCarriageReturnAndStopsAtCtrlZ) {
    test::TempDir dir;
    const auto crlf = dir / "crlf.hex";
    test::WriteFile(crlf, Image(40, "\r\n"));
    const auto text = ReadHexText(crlf);
    ASSERT_TRUE(text.has_value());
    // Every CR LF becomes a single line feed.
    EXPECT_EQ(*text, Image(40, "\n"));
    EXPECT_TRUE(CheckHexText(*text));

    const auto stray = dir / "stray.hex";
    // Here a carriage return sits inside a record, and Ctrl-Z comes before trailing text.
    test::WriteFile(stray, std::string(":0100\r000011EE\r\n:00000001FF\n\x1a:garbage"));
    // The inner carriage return is dropped as well, and nothing after Ctrl-Z is kept.
    EXPECT_EQ(ReadHexText(stray), std::optional<std::string>(":0100000011EE\n:00000001FF\n"));
}

TEST(ReadHexText, TellsWhenTheFileCannotBeRead) {
    test::TempDir dir;
    EXPECT_FALSE(ReadHexText(dir / "missing.hex").has_value());
    // A folder path also yields no text, as a missing file does.
    EXPECT_FALSE(ReadHexText(dir.Path()).has_value());  // a folder
}

}  // namespace
}  // namespace qxr
