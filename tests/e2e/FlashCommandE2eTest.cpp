// qxr-flash flash: the update without the window, as its own process, against qxr-devsim.
#include <gtest/gtest.h>

#include <chrono>

#include "ChildProcess.h"
#include "E2eFixture.h"
#include "FlatImage.h"
#include "TempDir.h"
#include "TestPaths.h"

namespace qxr::test {
namespace {

class FlashCommandTest : public ::testing::Test {
protected:
    // Runs qxr-flash with `args` in the test folder, wired to the simulator; its exit status.
    int Flash(std::vector<std::string> args) {
        dir.Write("config.ini", "[com]\nport=COM7\n[devices]\n" + sim.configLine + "\n");
        args.insert(args.begin(), {(BinDir() / "qxr-flash").string(), "flash"});
        ChildProcess flash(args, (dir.Path() / "flash.err").string());
        return flash.Finish(0, std::chrono::seconds(60));
    }
    SimStatus StopSimulator() {
        sim.Stop(std::chrono::seconds(3));
        return SimStatus(dir.Read("status.txt"));
    }

    TempDir dir;
    DevSimProcess sim{{"--image-out", (dir.Path() / "received.bin").string(), "--status",
                       (dir.Path() / "status.txt").string()}};
};

TEST_F(FlashCommandTest, UpdatesAProductAndSendsTheEndCommandBeforeClosing) {
    ASSERT_TRUE(sim.Running());
    const std::string image = ExamplePath("RVN_demo.hex");
    EXPECT_EQ(Flash({"--kind", "2", "--version", "3.4", image}), 0) << dir.Read("flash.err");
    const SimStatus status = StopSimulator();
    EXPECT_NE(dir.Read("flash.err").find("COM7: complete, "), std::string::npos);
    EXPECT_EQ(dir.Read("received.bin"), FlatImageOfHex(image));
    EXPECT_EQ(status.Count("end_seen"), 1);  // written just before the port closed
    EXPECT_EQ(status.Text("finish_info").substr(18), "03 04");
}

TEST_F(FlashCommandTest, RefusesAnImageOfAnotherKindBeforeSendingAnything) {
    EXPECT_EQ(Flash({"--kind", "1", ExamplePath("RVN_demo.hex")}), 1);
    EXPECT_NE(dir.Read("flash.err").find("File Type Error,Reimport File!"), std::string::npos);
    EXPECT_EQ(StopSimulator().Count("frames_ok"), 0);
}

TEST_F(FlashCommandTest, TheCommandPauseComesBeforeEveryCommandFrame) {
    // RVN_demo: first and second link, 3 packets, finish and end are 7 command frames.
    const std::string image = ExamplePath("RVN_demo.hex");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Flash({"--kind", "2", "--command-pause", "300", image}), 0) << dir.Read("flash.err");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(7 * 300));
    EXPECT_EQ(dir.Read("received.bin"), FlatImageOfHex(image));
    EXPECT_EQ(StopSimulator().Count("end_seen"), 1);
}

TEST_F(FlashCommandTest, AWrongCommandLineIsAUsageError) {
    EXPECT_EQ(Flash({"--kind", "2", "--command-pause", "-1", ExamplePath("RVN_demo.hex")}), 2);
    EXPECT_EQ(Flash({"--kind", "2", "--command-pause", "soon", ExamplePath("RVN_demo.hex")}), 2);
    EXPECT_EQ(Flash({"--kind", "9", ExamplePath("RVN_demo.hex")}), 2);
    EXPECT_EQ(Flash({ExamplePath("RVN_demo.hex")}), 2);
    EXPECT_NE(dir.Read("flash.err").find("usage: qxr-flash flash"), std::string::npos);
}

}  // namespace
}  // namespace qxr::test
