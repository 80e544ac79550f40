// qxr-flash run as a process on the sample images.
#include <gtest/gtest.h>

#include "TestPaths.h"
#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "ImageTestSupport.h"
#include "image/HexCheck.h"
#include "image/PacketFile.h"
#include "image/ProductIdentify.h"

namespace qxr {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class FlashCli : public ::testing::Test {
  protected:
    void SetUp() override {
        m_tool = test::BinDir() / "qxr-flash";
        m_examples = test::SourceDir() / "examples";
        ASSERT_TRUE(fs::exists(m_tool)) << m_tool;
        ASSERT_TRUE(fs::exists(m_examples)) << m_examples;
    }

    ToolRun Flash(std::initializer_list<std::string> args) {
        std::string command = Quote(m_tool.string());
        for (const auto& a : args) command += " " + Quote(a);
        const auto errPath = m_dir / "stderr.txt";
        command += " 2>" + Quote(errPath.string());
        ToolRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return run;
        char buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
        const int status = pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.err = test::ReadFile(errPath);
        return run;
    }

    fs::path Example(const char* name) const { return m_examples / name; }

    fs::path m_tool;
    fs::path m_examples;
    test::TempDir m_dir;
};

struct ExampleImage {
    const char* file;
    int kind;
    int32_t bytes;
};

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
        EXPECT_EQ(packet.find_first_of("\r\n", 2050 * fullLines), std::string::npos) << e.file;
        EXPECT_NE(e.bytes % kPacketBytes, 0) << e.file << ": the last packet should be a short one";

        // The tool writes what the window's conversion writes.
        const auto ownPath = m_dir / "own.txt";
        EXPECT_EQ(MakePacketFile(Example(e.file), ownPath), e.bytes) << e.file;
        EXPECT_EQ(test::ReadFile(ownPath), packet) << e.file;

        const ToolRun check = Flash({"check", Example(e.file).string()});
        EXPECT_EQ(check.exitCode, 0) << e.file << check.err;
        EXPECT_EQ(check.err, "") << e.file;
    }
}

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
    const size_t thirdLine = text.find('\n', text.find('\n') + 1) + 1;
    text[thirdLine + 9] = (text[thirdLine + 9] == '0') ? '1' : '0';  // a data digit of record 2
    const auto bad = m_dir / "KPL_bad.hex";
    test::WriteFile(bad, text);

    const ToolRun run = Flash({"check", bad.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("line 3 (record 2): checksum is"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

TEST_F(FlashCli, ReportsFilesItCannotUse) {
    const auto missing = (m_dir / "missing.hex").string();
    const ToolRun check = Flash({"check", missing});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.err.find("cannot read file \"" + missing + "\""), std::string::npos) << check.err;

    const ToolRun convert = Flash({"convert", missing, (m_dir / "p.txt").string()});
    EXPECT_EQ(convert.exitCode, 1);
    EXPECT_NE(convert.err.find("cannot read file"), std::string::npos) << convert.err;
    EXPECT_EQ(test::ReadFile(m_dir / "p.txt"), "");

    const auto comment = m_dir / "comment.hex";
    test::WriteFile(comment, ":0100000011EE\r\n; v1\r\n:00000001FF\r\n");
    const ToolRun bad = Flash({"convert", comment.string(), (m_dir / "p.txt").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("is not a valid HEX file (line 2"), std::string::npos) << bad.err;

    const ToolRun unwritable =
        Flash({"convert", Example("KPL_demo.hex").string(), (m_dir / "no" / "p.txt").string()});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.err.find("Cannot create the packet file"), std::string::npos) << unwritable.err;
}

TEST_F(FlashCli, Usage) {
    const ToolRun help = Flash({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("convert IN.hex OUT.txt"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("check IN.hex"), std::string::npos) << help.out;

    const struct {
        const char* name;
        std::initializer_list<std::string> args;
    } wrong[] = {
        {"nothing", {}},
        {"unknown command", {"flash"}},
        {"convert without its output", {"convert", "a.hex"}},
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
