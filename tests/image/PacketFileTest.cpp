/*
 * Checks the HEX-to-packet converter. MakePacketFile reads records and writes the image from
 * address 0, with gaps as FF and a CR LF after every 1024 bytes, and returns the byte count.
 * ConvertHexFile reports the same result without throwing. The helpers HexOf, Fill and Lines build
 * the expected packet text independently of the converter. Other tests cover refused words, which
 * raise HexFormatError with a line number and leave an empty packet file. Packet paths that cannot
 * be written raise PacketFileError, and a file-size limit stands in for a full disk.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <string>

#include "ImageTestSupport.h"
#include "image/PacketFile.h"

namespace qxr {
namespace {

using test::Bytes;
using test::Image;
using test::ReadFile;
using test::Record;
using test::WriteFile;

// High nibble first, in upper case: 0xAB gives "AB".
std::string HexOf(const std::vector<uint8_t>& bytes) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

// Two 'F' characters per byte: the text a gap in the image gets.
std::string Fill(size_t bytes) {
    std::string text;
    for (size_t i = 0; i < bytes; ++i) text += "FF";
    return text;
}

// Breaks a run of byte pairs into packet lines: CR LF after every 1024th byte.
std::string Lines(const std::string& pairs) {
    std::string text;
    // 2048 characters are 1024 bytes. Only full lines get CR LF, so 1025 bytes give 2048
    // characters, CR LF, and then "00" with no line end.
    for (size_t at = 0; at < pairs.size(); at += 2048) {
        text += pairs.substr(at, 2048);
        if (at + 2048 <= pairs.size()) text += "\r\n";
    }
    return text;
}

std::string Join(std::initializer_list<std::string> records) {
    std::string text;
    for (const auto& r : records) text += r + "\r\n";
    return text + ":00000001FF\r\n";
}

// Bytes count up from each record's address, so byte i is i and the text equals ImageBytes(256).
std::string SixteenRecords() {
    std::string text;
    for (uint16_t a = 0; a < 256; a += 16)
        text += Record(0x00, a, Bytes(16, static_cast<uint8_t>(a))) + "\r\n";
    return text + ":00000001FF\r\n";
}

// `count` one-byte records all at address 0, holding 00, 01, 02, ... in file order.
std::string ManyAtZero(size_t count) {
    std::string text;
    // The cast wraps past 255, so a count above 256 repeats values.
    for (size_t i = 0; i < count; ++i) text += Record(0, 0, {static_cast<uint8_t>(i)}) + "\r\n";
    return text + ":00000001FF\r\n";
}

std::string ImageBytes(size_t size) { return HexOf(Bytes(size)); }  // byte i is i mod 256

struct PacketCase {
    const char* name;
    std::string hex;
    std::string packet;
    // The byte count MakePacketFile is expected to return.
    int32_t count;
};

// Expected counts run from address 0 to the highest byte written. Segment base 0x1000 times 16
// gives 0x10000 fill plus C3, 0x10001 bytes. In the line-break case, 4 data and 1018 fill bytes
// reach 0x3FE, so the CR LF falls between 66 and 77.
TEST(MakePacketFile, WritesTheImageFromAddressZero) {
    const PacketCase cases[] = {
        {"sixteen records of 16 bytes", SixteenRecords(), ImageBytes(256), 256},
        {"exactly 1024 bytes", Image(1024), ImageBytes(1024) + "\r\n", 1024},
        {"1025 bytes", Image(1025), ImageBytes(1024) + "\r\n" + "00", 1025},
        {"a gap of 5 bytes", Join({Record(0, 0, {0xAA, 0xBB, 0xCC}), Record(0, 8, {0xDD, 0xEE})}),
         "AABBCC" + Fill(5) + "DDEE", 10},
        {"line break counted over fill and data",
         Join({Record(0, 0, {0x11, 0x22, 0x33, 0x44}), Record(0, 0x3FE, {0x55, 0x66, 0x77, 0x88})}),
         "11223344" + Fill(1018) + "5566\r\n7788", 1026},
        {"lowest record at 0x0100", Join({Record(0, 0x100, {0x5A})}), Fill(256) + "5A", 257},
        {"records out of address order",
         Join({Record(0, 4, {0x44}), Record(0, 0, {0x00, 0x11}), Record(0, 2, {0x22, 0x33})}), "0011223344",
         5},
        {"extended linear address 0001", Join({Record(4, 0, {0x00, 0x01}), Record(0, 0x10, {0xA1, 0xB2})}),
         Lines(Fill(0x10010) + "A1B2"), 0x10012},
        {"extended segment address 1000", Join({Record(2, 0, {0x10, 0x00}), Record(0, 0, {0xC3})}),
         Lines(Fill(0x10000) + "C3"), 0x10001},
        {"a new base applies to the records after it",
         Join({Record(0, 0, {0x01}), Record(4, 0x1234, {0x00, 0x01}), Record(0, 0, {0x02})}),
         Lines("01" + Fill(0xFFFF) + "02"), 0x10001},
        {"types 03 and 05 add nothing",
         Join({Record(0, 0, {0x10}), Record(3, 0, {0x12, 0x34, 0x56, 0x78}), Record(5, 0, {0, 0, 1, 0}),
               Record(0, 1, {0x20})}),
         "1020", 2},
        {"types 01 and 06..FF are data",
         Join({Record(0x06, 0, {0x77}), Record(0x01, 1, {0x88}), Record(0xFF, 2, {0x99})}), "778899", 3},
        {"nothing after the end word",
         Record(0, 0, {0x10}) + "\r\n:00000001FF\r\n" + Record(0, 1, {0x20}) + "\r\n", "10", 1},
        {"lower-case data copied as it stands", ":02000200abcd84\r\n:00000001FF\r\n", "FFFFabcd", 4},
        {"no data records", Join({Record(4, 0, {0x00, 0x01})}), "", 0},
        {"empty file", "", "", 0},
        {"blank lines, indentation, tabs and LF line ends",
         "\r\n\n   " + Record(0, 0, {1, 2}) + "  \t\r\n\n\t" + Record(0, 2, {3}) + " \n:00000001FF\n",
         "010203", 3},
        {"reading stops at Ctrl-Z", Record(0, 0, {0x01}) + "\r\n\x1a" + Record(0, 1, {0x02}) + "\r\n", "01",
         1},
        {"overlapping records are each written in full",
         Join({Record(0, 0, {0x11, 0x22, 0x33, 0x44}), Record(0, 2, {0xAA, 0xBB}), Record(0, 6, {0xCC})}),
         "11223344AABB" + Fill(2) + "CC", 9},
        {"records at one address keep file order", Join({Record(0, 0, {0x11}), Record(0, 0, {0x22})}), "1122",
         2},
        {"the same, the other way round", Join({Record(0, 0, {0x22}), Record(0, 0, {0x11})}), "2211", 2},
        {"forty records at one address", ManyAtZero(40), HexOf(Bytes(40)), 40},
        {"a record whose word ends early", Join({":04000000AABB", Record(0, 4, {0xCC})}), "AABBCC", 3},
        {"an odd last data digit is left out", Join({":02000000ABC"}), "AB", 1},
    };
    // Both files are reused across cases; WriteFile truncates, so each case starts from its own
    // text.
    test::TempDir dir;
    for (const auto& c : cases) {
        const auto hexPath = dir / "image.hex";
        const auto packetPath = dir / "tempHex.txt";
        WriteFile(hexPath, c.hex);
        EXPECT_EQ(MakePacketFile(hexPath, packetPath), c.count) << c.name;
        EXPECT_EQ(ReadFile(packetPath), c.packet) << c.name;
    }
}

TEST(MakePacketFile, CountsFromAZeroLengthRecordDoNotPullTheImageBack) {
    // A lower-case end record is no end word: it is a record of byte count 00 at 0000 and reading
    // goes on. It must not make the record at 0004 repeat fill over bytes already written.
    test::TempDir dir;
    WriteFile(dir / "a.hex",
              Record(0, 0, {1, 2, 3, 4}) + "\r\n:00000001ff\r\n" + Record(0, 4, {5}) + "\r\n:00000001FF\r\n");
    // Five bytes, not more: the record at 0004 continues right after the four already written.
    EXPECT_EQ(MakePacketFile(dir / "a.hex", dir / "p.txt"), 5);
    EXPECT_EQ(ReadFile(dir / "p.txt"), "0102030405");
}

TEST(MakePacketFile, ReplacesAnOlderLongerPacketFile) {
    test::TempDir dir;
    // 10000 characters, far longer than the one-byte image about to replace them.
    WriteFile(dir / "p.txt", std::string(10000, 'X'));
    WriteFile(dir / "a.hex", Join({Record(0, 0, {0xAB})}));
    EXPECT_EQ(MakePacketFile(dir / "a.hex", dir / "p.txt"), 1);
    // Nothing of the older, longer file remains after the new text.
    EXPECT_EQ(ReadFile(dir / "p.txt"), "AB");
}

TEST(MakePacketFile, RejectsWordsThatAreNoRecords) {
    const struct {
        const char* name;
        std::string hex;
        size_t line;
    } cases[] = {
        {"a short comment after a record", Record(0, 0, {1}) + "\r\nREM\r\n:00000001FF\r\n", 2},
        {"a blank inside a record", Record(0, 0, {1}) + "\r\n\r\n:1000 0000\r\n", 3},
        {"eight characters", ":0000000\r\n", 1},
        {"extended address without its value", ":0200000400\r\n", 1},
        {"record type not hexadecimal", ":020000ZZ0102FB\r\n", 1},
        {"byte count not hexadecimal", ":G2000000FFFFFF\r\n", 1},
        {"address not hexadecimal", ":0200X000FFFFFF\r\n", 1},
        {"beyond what a packet file can hold", Join({Record(4, 0, {0x80, 0x00}), Record(0, 0, {1})}), 2},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const auto hexPath = dir / "bad.hex";
        const auto packetPath = dir / "tempHex.txt";
        WriteFile(hexPath, c.hex);
        // Filled first, so that an empty file afterwards shows the converter truncated it before
        // refusing.
        WriteFile(packetPath, "an older packet file");
        try {
            MakePacketFile(hexPath, packetPath);
            // ADD_FAILURE, unlike FAIL, lets the loop go on to the next case.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const HexFormatError& error) {
            const std::string message = error.what();
            EXPECT_EQ(error.Line(), c.line) << c.name;
            EXPECT_NE(message.find("is not a valid HEX file"), std::string::npos) << message;
            EXPECT_NE(message.find("line " + std::to_string(c.line)), std::string::npos) << message;
            EXPECT_NE(message.find(hexPath.string()), std::string::npos) << message;
        }
        // The packet file is left in place but empty, never holding a partial image.
        EXPECT_TRUE(std::filesystem::exists(packetPath)) << c.name;
        EXPECT_EQ(ReadFile(packetPath), "") << c.name;
    }
}

TEST(MakePacketFile, IsAnAppErrorForTheWindow) {
    test::TempDir dir;
    WriteFile(dir / "bad.hex", "x\r\n");
    // HexFormatError is caught as AppError.
    EXPECT_THROW(MakePacketFile(dir / "bad.hex", dir / "p.txt"), AppError);
}

TEST(MakePacketFile, AHexFileThatCannotBeOpenedGivesAnEmptyPacketFile) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "folder.hex");
    for (const auto& hexPath : {dir / "missing.hex", dir / "folder.hex"}) {
        WriteFile(dir / "p.txt", "an older packet file");
        // ConvertHexFile reports an unreadable HEX file instead of throwing.
        const PacketFileReport report = ConvertHexFile(hexPath, dir / "p.txt");
        EXPECT_FALSE(report.hexFileRead) << hexPath;
        EXPECT_EQ(report.byteCount, 0) << hexPath;
        // MakePacketFile returns 0 here rather than throwing, and still empties the packet file.
        EXPECT_EQ(MakePacketFile(hexPath, dir / "p.txt"), 0) << hexPath;
        EXPECT_TRUE(std::filesystem::exists(dir / "p.txt"));
        EXPECT_EQ(ReadFile(dir / "p.txt"), "");
    }
}

// Passes only when PacketFileError is thrown and its message names the packet path.
void ExpectPacketFileError(const std::filesystem::path& hexPath, const std::filesystem::path& packetPath) {
    try {
        MakePacketFile(hexPath, packetPath);
        ADD_FAILURE() << packetPath << ": no error";
    } catch (const PacketFileError& error) {
        EXPECT_NE(std::string(error.what()).find(packetPath.string()), std::string::npos) << error.what();
    }
}

TEST(MakePacketFile, APacketFileThatCannotBeCreatedIsAnError) {
    test::TempDir dir;
    WriteFile(dir / "a.hex", Image(100));
    ExpectPacketFileError(dir / "a.hex", dir / "no-such-folder" / "p.txt");

    std::filesystem::create_directory(dir / "folder");
    WriteFile(dir / "folder" / "keep", "x");
    ExpectPacketFileError(dir / "a.hex", dir / "folder");
    // The folder and its contents survive the refusal.
    EXPECT_EQ(ReadFile(dir / "folder" / "keep"), "x");

    // Converting a file onto itself would destroy the image before it is read.
    ExpectPacketFileError(dir / "a.hex", dir / "a.hex");
    EXPECT_EQ(ReadFile(dir / "a.hex"), Image(100));
}

// POSIX only: a full disk is played with the file-size limit, which Windows does not have.
#ifndef _WIN32

// Makes every write past `bytes` fail, as a full disk does, for the life of the guard.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The old limit is saved for the destructor.
        getrlimit(RLIMIT_FSIZE, &m_old);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process.
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit changes; the hard limit stays, so the destructor can raise it again.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }

  private:
    rlimit m_old{};
    // The previous SIGXFSZ handler, put back by the destructor.
    sighandler_t m_oldHandler;
};

TEST(MakePacketFile, AFailedWriteIsAnErrorAndLeavesNoHalfImage) {
    test::TempDir dir;
    // 60000 bytes make about 120000 characters of packet text, well past the 16 KiB limit.
    WriteFile(dir / "a.hex", Image(60000));
    {
        FileSizeLimit limit(16 * 1024);
        ExpectPacketFileError(dir / "a.hex", dir / "p.txt");
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "p.txt"));
    // The failed write leaves an existing, empty file, with no part of the image in it.
    EXPECT_EQ(std::filesystem::file_size(dir / "p.txt"), 0u);
}

#endif  // _WIN32

}  // namespace
}  // namespace qxr
