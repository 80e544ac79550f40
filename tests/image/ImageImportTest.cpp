// The one import of the window and qxr-flash: what it refuses, in which order, and what it leaves
// behind in the packet file's place.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <future>

#include "ImageTestSupport.h"
#include "image/ImageImport.h"
#include "image/PacketFile.h"

namespace qxr {
namespace {

namespace fs = std::filesystem;
using test::Record;

// The product kind passed by default; with it the import tests the file name for the "KPL" marker,
// as the expected messages show.
constexpr int kKpl = 1;

// Unlike the checker tests, lines end in CR LF, as files read from disk do, and the end record is
// appended last.
std::string Join(std::initializer_list<std::string> records) {
    std::string text;
    for (const auto& r : records) text += r + "\r\n";
    return text + ":00000001FF\r\n";
}

// A 20-byte image at address 0.
const std::string kGood = Join({Record(0, 0x0000, test::Bytes(16)), Record(0, 0x0010, test::Bytes(4, 0x10))});

std::string WithBadChecksum(std::string text) {
    // The first '\r' ends the first record, so one character before it is that record's last
    // checksum digit; swapping '0' and '1' always changes it.
    const size_t lastDigit = text.find('\r') - 1;  // of the first record's checksum
    text[lastDigit] = text[lastDigit] == '0' ? '1' : '0';
    return text;
}

// One data byte at `address`, reached through an extended linear address record.
std::string ByteAt(uint32_t address) {
    // The 04 record carries the upper 16 bits, high byte first, and the data record the lower 16:
    // 0x08000000 gives 08 00 and offset 0000, and 0xFFFFFFFF gives FF FF and offset FFFF.
    return Join({Record(0x04, 0, {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16)}),
                 Record(0, static_cast<uint16_t>(address), {0x5A})});
}

// Returns names only, sorted, so the comparison does not depend on the order the directory is
// listed in.
std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

// gtest builds a new fixture for each test, so every test gets its own empty temporary folder.
class ImageImportTest : public ::testing::Test {
  protected:
    // The packet path is always tempHex.txt in the test folder. Tests fill it beforehand to see
    // whether an import replaced it.
    ImportOutcome Import(const fs::path& hexPath, std::optional<int> kind = kKpl,
                         PacketOutput output = PacketOutput::None) {
        ImportRequest request;
        request.hexPath = hexPath;
        request.productKind = kind;
        request.output = output;
        request.packetPath = m_dir / "tempHex.txt";
        return ImportHexFile(request);
    }
    // Returns the full path, ready to hand to Import.
    fs::path Write(const std::string& name, const std::string& text) {
        test::WriteFile(m_dir / name, text);
        return m_dir / name;
    }

    test::TempDir m_dir;
};

struct OutcomeCase {
    const char* name;
    const char* fileName;
    std::string text;
    std::optional<int> kind;
    ImportFault fault;
    std::vector<std::string> lines;  // exact; a line "*" is only required to be there
    // Missing when nothing was converted, as for a file of non-records; a converted image of
    // nothing gives 0.
    std::optional<int32_t> codeSize;
};

// The cases pin the order. Non-record text is refused before the name test, and an image with no
// data is refused before it too. The name is tested before the checksum. Because conversion runs
// first, codeSize is 20 even where the name or the checksum is refused.
TEST_F(ImageImportTest, OutcomeOfEachFault) {
    const std::string rvnName =
        "The file name \"RVN_a.hex\" carries the marker of RVN9.6/10.4; "
        "KPL files begin with \"KPL\".";
    const OutcomeCase cases[] = {
        {"good", "KPL_a.hex", kGood, kKpl, ImportFault::None, {}, 20},
        {"no kind given: no name test", "any.hex", kGood, std::nullopt, ImportFault::None, {}, 20},
        {"wrong marker",
         "RVN_a.hex",
         kGood,
         kKpl,
         ImportFault::WrongKind,
         {"File Type Error,Reimport File!", rvnName},
         20},
        {"no marker",
         "app.hex",
         kGood,
         kKpl,
         ImportFault::WrongKind,
         {"File Type Error,Reimport File!",
          "The file name \"app.hex\" carries no product's marker; KPL files begin with \"KPL\"."},
         20},
        {"bad checksum",
         "KPL_a.hex",
         WithBadChecksum(kGood),
         kKpl,
         ImportFault::CheckFailed,
         {"Hex File Check Error,Reimport File!", "line 1 (record 0): checksum is *"},
         20},
        {"end record without line feed",
         "KPL_a.hex",
         kGood.substr(0, kGood.size() - 2),
         kKpl,
         ImportFault::CheckFailed,
         {"Hex File Check Error,Reimport File!",
          "line 3 (record 2): the end record is not followed by a line feed"},
         20},
        {"only the end record",
         "KPL_a.hex",
         ":00000001FF\r\n",
         kKpl,
         ImportFault::NoData,
         {"The file holds no data"},
         0},
        {"only an address record",
         "KPL_a.hex",
         Join({Record(0x04, 0, {0x00, 0x01})}),
         kKpl,
         ImportFault::NoData,
         {"The file holds no data"},
         0},
        {"an empty file", "KPL_a.hex", "", kKpl, ImportFault::NoData, {"The file holds no data"}, 0},
        // The conversion comes first, then the name, then the check.
        {"wrong marker and bad checksum",
         "RVN_a.hex",
         WithBadChecksum(kGood),
         kKpl,
         ImportFault::WrongKind,
         {"File Type Error,Reimport File!", rvnName},
         20},
        {"wrong marker and no data",
         "RVN_a.hex",
         ":00000001FF\r\n",
         kKpl,
         ImportFault::NoData,
         {"The file holds no data"},
         0},
        {"wrong marker and a comment",
         "RVN_a.hex",
         "; v1\r\n" + kGood,
         kKpl,
         ImportFault::NotHexRecords,
         {"*"},
         std::nullopt},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportOutcome outcome = Import(Write(c.fileName, c.text), c.kind);
        EXPECT_EQ(outcome.fault, c.fault);
        // Passed holds exactly when the fault is None.
        EXPECT_EQ(outcome.Passed(), c.fault == ImportFault::None);
        EXPECT_EQ(outcome.codeSize, c.codeSize);
        // Asserted first so that the loop below never indexes past outcome.lines; the full message
        // is printed on a mismatch.
        ASSERT_EQ(outcome.lines.size(), c.lines.size()) << outcome.Message();
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const std::string& want = c.lines[i];
            // A trailing '*' turns the line into a prefix match, so a lone "*" accepts any text.
            if (want.ends_with('*')) {
                EXPECT_TRUE(outcome.lines[i].starts_with(want.substr(0, want.size() - 1)))
                    << outcome.lines[i];
            } else {
                EXPECT_EQ(outcome.lines[i], want);
            }
        }
        // Removing the case's file keeps files of earlier cases out of the folder.
        fs::remove(m_dir / c.fileName);
    }
}

TEST_F(ImageImportTest, OptionsOfTheConverter) {
    ImportRequest request;
    // The request is reused: the second import below keeps Memory output and turns runCheck back
    // on, so only acceptEmptyImage makes it pass.
    request.output = PacketOutput::Memory;

    request.hexPath = Write("KPL_bad.hex", WithBadChecksum(kGood));
    // With the check off, the bad checksum is not seen and the 20 converted bytes pass.
    request.runCheck = false;
    ImportOutcome outcome = ImportHexFile(request);
    EXPECT_TRUE(outcome.Passed()) << outcome.Message();
    EXPECT_EQ(outcome.codeSize, 20);

    request.hexPath = Write("KPL_empty.hex", ":00000001FF\r\n");
    request.runCheck = true;
    // An end record alone then passes, with size 0 and no packet text, instead of giving NoData.
    request.acceptEmptyImage = true;
    outcome = ImportHexFile(request);
    EXPECT_TRUE(outcome.Passed()) << outcome.Message();
    EXPECT_EQ(outcome.codeSize, 0);
    EXPECT_EQ(outcome.packetText, "");
}

TEST_F(ImageImportTest, OnlyRegularFilesAreRead) {
    fs::create_directory(m_dir / "KPL_folder.hex");
    struct Case {
        fs::path path;
        // An empty reason means the file must be read and the import must pass.
        const char* reason;  // empty: read
    };
    std::vector<Case> cases = {
        {m_dir / "KPL_missing.hex", "No such file or directory"},
        {m_dir / "KPL_folder.hex", "it is a folder"},
    };
#ifndef _WIN32  // POSIX only: device files and symbolic links a user may make
    fs::create_symlink(Write("KPL_target.hex", kGood), m_dir / "KPL_link.hex");
    cases.push_back({"/dev/null", "it is a device"});
    cases.push_back({m_dir / "KPL_link.hex", ""});  // a link to a regular file is read through
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // No kind is given, so the name test cannot refuse a path such as /dev/null that has no
        // marker.
        const ImportOutcome outcome = Import(c.path, std::nullopt);
        if (*c.reason == '\0') {
            EXPECT_TRUE(outcome.Passed()) << outcome.Message();
            continue;
        }
        EXPECT_EQ(outcome.fault, ImportFault::CannotRead);
        // The reason follows the quoted path; for a missing file it is the system's own error
        // text.
        EXPECT_EQ(outcome.Message(), "Cannot read the file \"" + c.path.string() + "\": " + c.reason);
        // Nothing was converted, so no size is reported.
        EXPECT_EQ(outcome.codeSize, std::nullopt);
    }
}

#ifndef _WIN32  // POSIX only: named pipes in the file system

// A FIFO with no writer would hold a blocking open or read forever. Should that happen, the test
// writes nothing into it and closes it, which lets the import go on, and fails.
TEST_F(ImageImportTest, AFifoIsRefusedWithoutWaitingForAWriter) {
    const fs::path fifo = m_dir / "KPL_pipe.hex";
    // A FIFO only the owner can read and write.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Run on another thread so that the test can stop waiting after a timeout.
    auto pending = std::async(std::launch::async, [&] { return Import(fifo); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the import waits on the FIFO";
        // With O_NONBLOCK, opening for writing fails when no reader has the FIFO open, and then
        // nothing is closed. When the open succeeds, closing it at once gives the blocked reader
        // end of file.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    // get waits for the import in either case, so it never outlives the fixture it captures by
    // reference.
    const ImportOutcome outcome = pending.get();
    EXPECT_EQ(outcome.fault, ImportFault::CannotRead);
    EXPECT_EQ(outcome.Message(), "Cannot read the file \"" + fifo.string() + "\": it is a FIFO (named pipe)");
}

#endif  // _WIN32

// The block count and the packet numbers are 16 bits: 65535 packets of 1024 bytes at most. Decided
// from the records, so nothing of the refused image is built or written.
TEST_F(ImageImportTest, AnImageBeyond65535PacketsIsRefusedWithItsSizeAndLowestAddress) {
    // 65535 × 1024 − 1 = 67107839. An image laid out from 0 up to that byte holds 67107840 bytes,
    // exactly 65535 packets.
    constexpr uint32_t kLastByte = 65535u * 1024u - 1;
    // bytes is 64-bit because the last case, 0xFFFFFFFF + 1 = 4294967296, does not fit in 32 bits.
    const struct {
        const char* name;
        uint32_t address;
        bool passes;
        int64_t bytes;
        const char* packets;
        const char* lowest;
    } cases[] = {
        {"the last byte of packet 65535", kLastByte, true, 67107840, "", ""},
        {"the first byte of packet 65536", kLastByte + 1, false, 67107841, "65536", "0x03FFFC00"},
        {"a base of 0x0800", 0x08000000, false, 134217729, "131073", "0x08000000"},
        {"the highest address a file can name", 0xFFFFFFFF, false, 4294967296, "4194304", "0xFFFFFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path hexPath = Write("KPL_big.hex", ByteAt(c.address));
        // An earlier packet file stands in place, so a refused import can be seen to leave it
        // alone.
        test::WriteFile(m_dir / "tempHex.txt", "the earlier packet file");
        const ImportOutcome outcome =
            Import(hexPath, kKpl, c.passes ? PacketOutput::None : PacketOutput::File);
        // The lowest address is reported whether the image passes or not.
        EXPECT_EQ(outcome.lowestAddress, c.address);
        if (c.passes) {
            EXPECT_TRUE(outcome.Passed()) << outcome.Message();
            // The size counts from address 0, so one byte at 67107839 gives 67107840. One byte
            // more gives ceil(67107841 / 1024) = 65536 packets and is refused.
            EXPECT_EQ(outcome.codeSize, c.bytes);
            continue;
        }
        EXPECT_EQ(outcome.fault, ImportFault::TooLarge);
        EXPECT_EQ(outcome.codeSize, std::nullopt);
        ASSERT_EQ(outcome.lines.size(), 2u);
        EXPECT_EQ(outcome.lines[0],
                  "The image of \"" + hexPath.string() + "\" is too large: " + std::to_string(c.bytes) +
                      " bytes make " + c.packets +
                      " packets of 1024 bytes, and the packet numbers count at most 65535.");
        EXPECT_EQ(outcome.lines[1],
                  std::string("Its lowest address is ") + c.lowest +
                      "; the image is laid out from address 0, so everything below that is fill.");
        // A refusal leaves the earlier packet file as it was.
        EXPECT_EQ(test::ReadFile(m_dir / "tempHex.txt"), "the earlier packet file");
    }
}

TEST_F(ImageImportTest, ThePacketFileIsReplacedOnlyByAnImportThatPassed) {
    const fs::path packetPath = m_dir / "tempHex.txt";
    const struct {
        const char* name;
        const char* fileName;
        std::string text;
        ImportFault fault;
    } refused[] = {
        {"wrong marker", "RVN_a.hex", kGood, ImportFault::WrongKind},
        {"bad checksum", "KPL_a.hex", WithBadChecksum(kGood), ImportFault::CheckFailed},
        {"no data", "KPL_a.hex", ":00000001FF\r\n", ImportFault::NoData},
        {"not records", "KPL_a.hex", "REM\r\n" + kGood, ImportFault::NotHexRecords},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Refilled for each case, since each refusal must leave this text in place.
        test::WriteFile(packetPath, "the earlier packet file");
        const fs::path hexPath = Write(c.fileName, c.text);
        EXPECT_EQ(Import(hexPath, kKpl, PacketOutput::File).fault, c.fault);
        EXPECT_EQ(test::ReadFile(packetPath), "the earlier packet file");
        fs::remove(hexPath);
        // Once the case's HEX file is removed, only the packet file is left, so a refusal leaves
        // no temporary file behind.
        EXPECT_EQ(FilesIn(m_dir.Path()), std::vector<fs::path>{"tempHex.txt"});  // no temporary file left
    }

    // A pass puts the conversion's packet text in place, the same text that the memory gets.
    const fs::path hexPath = Write("KPL_a.hex", test::Image(3000));
    const ImportOutcome written = Import(hexPath, kKpl, PacketOutput::File);
    ASSERT_TRUE(written.Passed()) << written.Message();
    EXPECT_EQ(written.codeSize, 3000);
    // File output puts the text on disk and leaves packetText empty.
    EXPECT_EQ(written.packetText, "");
    const ImportOutcome inMemory = Import(hexPath, kKpl, PacketOutput::Memory);
    ASSERT_TRUE(inMemory.Passed()) << inMemory.Message();
    EXPECT_EQ(inMemory.packetText, test::ReadFile(packetPath));
    // The plain converter, run on the same file, gives the same count and text as the import.
    EXPECT_EQ(MakePacketFile(hexPath, m_dir / "reference.txt"), 3000);
    EXPECT_EQ(inMemory.packetText, test::ReadFile(m_dir / "reference.txt"));
    // No temporary files remain beside the three expected ones.
    EXPECT_EQ(FilesIn(m_dir.Path()), (std::vector<fs::path>{"KPL_a.hex", "reference.txt", "tempHex.txt"}));
}

TEST_F(ImageImportTest, APacketPathThatCannotTakeTheFileIsRefused) {
    const fs::path hexPath = Write("KPL_a.hex", kGood);
    fs::create_directory(m_dir / "folder");
    struct Case {
        fs::path packetPath;
        const char* reason;
    };
    std::vector<Case> cases = {
        {m_dir / "folder", "it is a folder"},
        {m_dir / "no-such-folder" / "p.txt", "No such file or directory"},
        {hexPath, "it is the HEX file being converted"},
    };
#ifndef _WIN32  // POSIX only: a named pipe standing where the packet file goes
    ASSERT_EQ(mkfifo((m_dir / "pipe").c_str(), 0600), 0);
    cases.push_back({m_dir / "pipe", "it is not a regular file"});
#endif
    for (const auto& c : cases) {
        ImportRequest request;
        request.hexPath = hexPath;
        request.packetPath = c.packetPath;
        // Each packet path is refused with its own reason, named after the quoted path.
        const ImportOutcome outcome = ImportHexFile(request);
        EXPECT_EQ(outcome.fault, ImportFault::PacketFileFailed) << c.packetPath;
        EXPECT_EQ(outcome.Message(),
                  "Cannot create the packet file \"" + c.packetPath.string() + "\": " + c.reason);
    }
    // Not even a packet path equal to the HEX path alters the HEX file.
    EXPECT_EQ(test::ReadFile(hexPath), kGood);
}

}  // namespace
}  // namespace qxr
