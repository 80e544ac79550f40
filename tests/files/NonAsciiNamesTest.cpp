// Folders and files named outside ASCII, as technicians name them: every file the program writes or
// reads by name must land under exactly that name, and messages must show it as written. On Windows
// a name given to the C runtime as bytes is read in the ANSI code page and comes out mangled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HexRecord.h"
#include "TempFolder.h"
#include "image/ImageImport.h"
#include "image/PacketFile.h"
#include "platform/NativeFile.h"
#include "record/WireTrace.h"
#include "update/PacketFileCheck.h"

namespace qxr {
namespace {

namespace fs = std::filesystem;

constexpr int kKpl = 1;

// Two packets: 1024 bytes and 16 more.
std::string TwoPacketImage() {
    std::string text;
    for (uint16_t address = 0; address < 1040; address += 16) {
        std::vector<uint8_t> bytes(16);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(address + i);
        text += test::Record(0x00, address, bytes) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in `folder` as UTF-8, as a person would read them in a file manager.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(PathToUtf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

struct NamesCase {
    const char* folder;
    const char* hexName;
    const char* otherName;  // the packet file of a conversion, updates.log and the trace take it
};

class NonAsciiNames : public ::testing::TestWithParam<NamesCase> {
  protected:
    void SetUp() override {
        m_folder = m_root / PathFromUtf8(GetParam().folder);
        fs::create_directories(m_folder);
        m_hexPath = m_folder / PathFromUtf8(GetParam().hexName);
        std::ofstream(m_hexPath, std::ios::binary) << TwoPacketImage();
        ASSERT_TRUE(fs::exists(m_hexPath));
    }
    ~NonAsciiNames() override {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    std::string Other(const char* suffix) const { return std::string(GetParam().otherName) + suffix; }

    fs::path m_root = test::MakeTempFolder("qxr-names-");
    fs::path m_folder;
    fs::path m_hexPath;
};

TEST_P(NonAsciiNames, ImportWritesThePacketFileUnderItsName) {
    ImportRequest request;
    request.hexPath = m_hexPath;
    request.productKind = kKpl;
    request.output = PacketOutput::File;
    request.packetPath = m_folder / kPacketFileName;
    const ImportOutcome outcome = ImportHexFile(request);
    ASSERT_TRUE(outcome.Passed()) << outcome.Message();
    EXPECT_EQ(outcome.codeSize, 1040);
    EXPECT_EQ(NamesIn(m_folder), (std::vector<std::string>{GetParam().hexName, kPacketFileName}));

    // Read back by the update's own check, through the same path.
    const PacketFile packets = LoadPacketFile(m_folder / kPacketFileName, 1040);
    EXPECT_EQ(packets.error, PacketFileFault::None) << PacketFileFaultText(packets, m_folder / kPacketFileName, 1040);
    EXPECT_EQ(packets.packets.size(), 2u);
}

TEST_P(NonAsciiNames, ConversionWritesItsOutputUnderItsName) {
    const fs::path output = m_folder / PathFromUtf8(Other(".txt"));
    const PacketFileReport report = ConvertHexFile(m_hexPath, output);
    EXPECT_TRUE(report.hexFileRead);
    EXPECT_EQ(report.byteCount, 1040);
    ImportRequest inMemory;
    inMemory.hexPath = m_hexPath;
    inMemory.output = PacketOutput::Memory;
    EXPECT_EQ(Read(output), ImportHexFile(inMemory).packetText);
    EXPECT_TRUE(std::ranges::count(NamesIn(m_folder), Other(".txt")) == 1);
}

TEST_P(NonAsciiNames, MessagesShowTheNameAsWritten) {
    ImportRequest request;
    request.hexPath = m_folder / PathFromUtf8(Other(".hex"));  // not there
    request.output = PacketOutput::None;
    const ImportOutcome missing = ImportHexFile(request);
    EXPECT_EQ(missing.fault, ImportFault::CannotRead);
    EXPECT_EQ(missing.Message(), "Cannot read the file \"" + PathToUtf8(request.hexPath) +
                                     "\": No such file or directory");
    EXPECT_NE(missing.Message().find(GetParam().folder), std::string::npos) << missing.Message();
    EXPECT_NE(missing.Message().find(Other(".hex")), std::string::npos) << missing.Message();
}

TEST_P(NonAsciiNames, UpdateLogAppendsUnderItsName) {
    const fs::path log = m_folder / PathFromUtf8(Other(".log"));
    for (const std::string line : {"{\"n\":1}\n", "{\"n\":2}\n"}) {
        AppendFile out(log);
        ASSERT_TRUE(out.IsOpen()) << SystemErrorText(errno);
        ASSERT_TRUE(out.Write(line.data(), line.size()));
        ASSERT_TRUE(out.SyncAndClose());
    }
    EXPECT_EQ(Read(log), "{\"n\":1}\n{\"n\":2}\n");
    EXPECT_TRUE(std::ranges::count(NamesIn(m_folder), Other(".log")) == 1);
}

TEST_P(NonAsciiNames, TraceIsWrittenUnderItsNameWithLineFeedsOnly) {
    const fs::path tracePath = m_folder / PathFromUtf8(Other(".jsonl"));
    {
        TraceWriter trace(tracePath);
        const uint8_t bytes[] = {'~', '2', '0', '\r'};
        trace.Write("COM7", FrameDirection::Sent, bytes, sizeof bytes);
        trace.Write("COM7", FrameDirection::Received, bytes, sizeof bytes);
    }
    const std::string text = Read(tracePath);
    EXPECT_EQ(std::ranges::count(text, '\n'), 2);
    // The trace is the same file on every system: no CR before a line feed.
    EXPECT_EQ(text.find("\r\n"), std::string::npos) << text;
    EXPECT_TRUE(std::ranges::count(NamesIn(m_folder), Other(".jsonl")) == 1);
}

INSTANTIATE_TEST_SUITE_P(Names, NonAsciiNames,
                         ::testing::Values(NamesCase{"固件", "KPL_прошивка.hex", "пакеты"},
                                           NamesCase{"firmware", "KPL_固件.hex", "trace 固件"},
                                           NamesCase{"Prüfstand ä", "KPL_demo.hex", "Protokoll ü"},
                                           NamesCase{"plain", "KPL_plain.hex", "plain"}));

}  // namespace
}  // namespace qxr
