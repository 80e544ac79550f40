// qxr-flash run as a process on the sample images.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "ImageTestSupport.h"
#include "TestPaths.h"
#include "ToolRun.h"
#include "image/HexCheck.h"
#include "image/PacketFile.h"
#include "image/ProductIdentify.h"

namespace qxr {
namespace {

namespace fs = std::filesystem;
using test::RunTool;
using test::ShellQuote;
using test::ToolRun;

// Each test gets a fresh TempDir in m_dir, and every run of the tool is made from inside that
// folder, so files the tool writes there (tempHex.txt, p.txt, stderr.txt) never carry over between
// tests.
class FlashCli : public ::testing::Test {
  protected:
    // Both paths are asserted first, so a missing build or examples folder stops the test with
    // that path printed instead of failing inside every tool run.
    void SetUp() override {
        m_tool = test::BinDir() / "qxr-flash";
        m_examples = test::SourceDir() / "examples";
        ASSERT_TRUE(fs::exists(m_tool)) << m_tool;
        ASSERT_TRUE(fs::exists(m_examples)) << m_examples;
    }

    // Both the folder and the tool path go through ShellQuote, so a space in either does not split
    // the command; the returned ToolRun carries the exit code, standard output and the standard
    // error read back from stderr.txt.
    ToolRun Flash(std::initializer_list<std::string> args) {
        // In the test's own folder: flash writes tempHex.txt into the current one.
        return RunTool("cd " + ShellQuote(m_dir.Path().string()) + " && " + ShellQuote(m_tool.string()), args,
                       m_dir / "stderr.txt");
    }

    fs::path Example(const char* name) const { return m_examples / name; }

    fs::path m_tool;
    fs::path m_examples;
    test::TempDir m_dir;
};

// `kind` is the one product kind, 1 to 5, that IdentifyProduct must match for `file`; `bytes` is
// the count `convert` prints and the packet file holds.
struct ExampleImage {
    const char* file;
    int kind;
    int32_t bytes;
};

// Every size leaves a remainder against kPacketBytes, which the conversion test requires: 3000
// bytes make two full 1024-byte packets and a last one of 952.
const ExampleImage kExamples[] = {
    {"KPL_demo.hex", 1, 3000},      {"RVN_demo.hex", 2, 4500},           {"QXRQ7_RVN-MA_demo.hex", 3, 0x1234},
    {"QXRQ7_MK_demo.hex", 4, 5000}, {"UPGRADE_HGX_demo.hex", 5, 0x0A28},
};

TEST_F(FlashCli, ConvertsAndChecksEveryExample) {
    for (const auto& e : kExamples) {
        const auto packetPath = m_dir / "tempHex.txt";
        const ToolRun convert = Flash({"convert", Example(e.file).string(), packetPath.string()});
        EXPECT_EQ(convert.exitCode, 0) << e.file << convert.err;
        EXPECT_EQ(convert.out, std::to_string(e.bytes) + "\n") << e.file;
        const std::string packet = test::ReadFile(packetPath);
        // Full lines of 2048 characters, then the short last packet without a line break.
        const size_t fullLines = static_cast<size_t>(e.bytes / kPacketBytes);
        for (size_t k = 0; k < fullLines; ++k) EXPECT_EQ(packet.substr(2050 * k + 2048, 2), "\r\n") << e.file;
        EXPECT_EQ(packet.size(), 2050 * fullLines + 2 * static_cast<size_t>(e.bytes % kPacketBytes))
            << e.file;
        // Nothing after the last full line's break may be a line end, so the short last packet has
        // no trailing CR LF.
        EXPECT_EQ(packet.find_first_of("\r\n", 2050 * fullLines), std::string::npos) << e.file;
        EXPECT_NE(e.bytes % kPacketBytes, 0) << e.file << ": the last packet should be a short one";

        // The tool writes what the window's conversion writes.
        const auto ownPath = m_dir / "own.txt";
        // MakePacketFile returns the byte count, and its file must equal the tool's output byte
        // for byte.
        EXPECT_EQ(MakePacketFile(Example(e.file), ownPath), e.bytes) << e.file;
        EXPECT_EQ(test::ReadFile(ownPath), packet) << e.file;

        const ToolRun check = Flash({"check", Example(e.file).string()});
        EXPECT_EQ(check.exitCode, 0) << e.file << check.err;
        EXPECT_EQ(check.err, "") << e.file;
    }
}

// Every example is tried against all five kinds, so a marker shared by two kinds fails here as
// well as a missing one.
TEST_F(FlashCli, EachExampleCarriesTheMarkerOfItsKindOnly) {
    for (const auto& e : kExamples) {
        for (int kind = 1; kind <= 5; ++kind) {
            EXPECT_EQ(IdentifyProduct(Example(e.file).string(), kind), kind == e.kind)
                << e.file << " kind " << kind;
        }
    }
}

TEST_F(FlashCli, CheckNamesTheFaultOnOneLine) {
    std::string text = test::ReadFile(Example("KPL_demo.hex"));
    // Index of the first character after the second '\n', the start of the third line; offset 9
    // skips ':', two length digits, four address digits and two type digits, landing on the first
    // data digit.
    const size_t thirdLine = text.find('\n', text.find('\n') + 1) + 1;
    // Flipping between '0' and '1' alters the data without touching the stored checksum, so the
    // record's checksum no longer adds up.
    text[thirdLine + 9] = (text[thirdLine + 9] == '0') ? '1' : '0';  // a data digit of record 2
    const auto bad = m_dir / "KPL_bad.hex";
    test::WriteFile(bad, text);

    const ToolRun run = Flash({"check", bad.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("line 3 (record 2): checksum is"), std::string::npos) << run.err;
    // The only '\n' is the last character: the whole fault fits on one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

TEST_F(FlashCli, ReportsFilesItCannotUse) {
    const auto missing = (m_dir / "missing.hex").string();
    const ToolRun check = Flash({"check", missing});
    EXPECT_EQ(check.exitCode, 1);
    // The text after the colon is the system's description of the failed open.
    EXPECT_EQ(check.err, "qxr-flash: Cannot read the file \"" + missing + "\": No such file or directory\n");

    const ToolRun convert = Flash({"convert", missing, (m_dir / "p.txt").string()});
    EXPECT_EQ(convert.exitCode, 1);
    EXPECT_NE(convert.err.find("Cannot read the file \"" + missing + "\""), std::string::npos) << convert.err;
    EXPECT_FALSE(fs::exists(m_dir / "p.txt"));  // a failed conversion leaves no file behind

    const auto comment = m_dir / "comment.hex";
    test::WriteFile(comment, ":0100000011EE\r\n; v1\r\n:00000001FF\r\n");
    const ToolRun bad = Flash({"convert", comment.string(), (m_dir / "p.txt").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("is not a valid HEX file (line 2"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(m_dir / "p.txt"));

    // The folder `no` does not exist, so the packet file cannot be created even though the input
    // is good.
    const ToolRun unwritable =
        Flash({"convert", Example("KPL_demo.hex").string(), (m_dir / "no" / "p.txt").string()});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.err.find("Cannot create the packet file"), std::string::npos) << unwritable.err;
}

// convert and check run the window's import (without the name test): the record check, and the
// refusals of images that cannot be sent. A refused conversion leaves an existing output as it was.
TEST_F(FlashCli, ConvertAndCheckRefuseWhatTheImportRefuses) {
    std::string badChecksum = test::ReadFile(Example("KPL_demo.hex"));
    const size_t secondLine = badChecksum.find('\n') + 1;
    badChecksum[secondLine + 9] = (badChecksum[secondLine + 9] == '0') ? '1' : '0';
    // The type-04 record sets the upper address to 0x0800, so the one data byte lands at
    // 0x08000000; counting from address 0 that is 134217729 bytes, 131072 full packets of 1024
    // plus one, 131073 packet numbers against a limit of 65535.
    const std::string big =
        test::Record(0x04, 0, {0x08, 0x00}) + "\r\n" + test::Record(0, 0, {1}) + "\r\n:00000001FF\r\n";
    // A named pipe is a path that exists but is not a regular file; the case with an empty `hex`
    // points at it.
    ASSERT_EQ(mkfifo((m_dir / "pipe.hex").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string hex;  // empty: the FIFO
        std::string error;
    } cases[] = {
        {"bad checksum", badChecksum,
         "qxr-flash: " + (m_dir / "in.hex").string() + ": line 2 (record 1): checksum is "},
        {"beyond 65535 packets", big,
         "qxr-flash: The image of \"" + (m_dir / "in.hex").string() +
             "\" is too large: 134217729 bytes make 131073 packets of 1024 bytes, and the packet numbers "
             "count at most 65535.\nIts lowest address is 0x08000000; "},
        {"a FIFO", "",
         "qxr-flash: Cannot read the file \"" + (m_dir / "pipe.hex").string() + "\": it is a FIFO"},
    };
    const auto out = m_dir / "out.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = c.hex.empty() ? m_dir / "pipe.hex" : m_dir / "in.hex";
        if (!c.hex.empty()) test::WriteFile(in, c.hex);
        // `out` is rewritten before each case, so the check after the inner loop shows that
        // neither the refused convert nor check changed it.
        test::WriteFile(out, "an earlier packet file");
        for (const auto& args : {std::vector<std::string>{"convert", in.string(), out.string()},
                                 std::vector<std::string>{"check", in.string()}}) {
            // An initializer_list cannot be built from a vector, so the two argument counts get
            // separate calls.
            ToolRun run = args.size() == 3 ? Flash({args[0], args[1], args[2]}) : Flash({args[0], args[1]});
            EXPECT_EQ(run.exitCode, 1) << args[0];
            EXPECT_EQ(run.out, "") << args[0];
            // rfind at position 0 returning 0 means `err` starts with the expected text; the rest,
            // such as checksum values, is not compared.
            EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << args[0] << ": " << run.err;
        }
        EXPECT_EQ(test::ReadFile(out), "an earlier packet file");
    }

    // --no-check converts a file whose records do not check out.
    test::WriteFile(m_dir / "in.hex", badChecksum);
    const ToolRun unchecked = Flash({"convert", "--no-check", (m_dir / "in.hex").string(), out.string()});
    EXPECT_EQ(unchecked.exitCode, 0) << unchecked.err;
    EXPECT_EQ(unchecked.out, "3000\n");
    // Same layout as above: two full lines of 2050 characters and 952·2 for the rest, 6004
    // characters.
    EXPECT_EQ(test::ReadFile(out).size(), 2 * 3000u + 2 * 2u);
}

// An image of nothing converts to the empty packet file, but is nothing to check or to send.
TEST_F(FlashCli, AnImageWithoutDataIsNothingToSend) {
    const auto empty = m_dir / "KPL_empty.hex";
    // Only the end-of-file record, so the image holds no bytes at all.
    test::WriteFile(empty, ":00000001FF\r\n");

    const ToolRun convert = Flash({"convert", empty.string(), (m_dir / "p.txt").string()});
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_EQ(convert.out, "0\n");
    EXPECT_TRUE(fs::exists(m_dir / "p.txt"));
    EXPECT_EQ(test::ReadFile(m_dir / "p.txt"), "");

    const ToolRun check = Flash({"check", empty.string()});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.err, "qxr-flash: The file holds no data\n");

    // Refused before any port is opened: COM40 (/dev/ttyUSB7) is a known name, but nothing is set up here.
    const ToolRun flash = Flash({"flash", "--kind", "1", "--port", "COM40", empty.string()});
    // 3 sets a refused image apart from 1, used for unreadable or failing files, and 2, used for
    // wrong usage.
    EXPECT_EQ(flash.exitCode, 3);  // the image was refused
    EXPECT_EQ(flash.err, "qxr-flash: " + empty.string() + ": The file holds no data\n");
    // No tempHex.txt appears in the run's folder, so the refusal came before any conversion was
    // written.
    EXPECT_FALSE(fs::exists(m_dir / "tempHex.txt"));
}

// Help goes to standard output with exit 0; every wrong argument list below must exit 2 and
// mention usage on standard error.
TEST_F(FlashCli, Usage) {
    const ToolRun help = Flash({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("convert [--no-check] IN.hex OUT.txt"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("check IN.hex"), std::string::npos) << help.out;

    const struct {
        const char* name;
        std::initializer_list<std::string> args;
    } wrong[] = {
        {"nothing", {}},
        {"unknown command", {"flash"}},
        {"convert without its output", {"convert", "a.hex"}},
        {"convert with an unknown option", {"convert", "--force", "a.hex", "b.txt"}},
        {"check with two files", {"check", "a.hex", "b.hex"}},
    };
    for (const auto& w : wrong) {
        const ToolRun run = Flash(w.args);
        EXPECT_EQ(run.exitCode, 2) << w.name;
        EXPECT_NE(run.err.find("usage"), std::string::npos) << w.name << ": " << run.err;
    }
}

}  // namespace
}  // namespace qxr
