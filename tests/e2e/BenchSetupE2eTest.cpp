// How qxr-flash finds its bench before it updates anything: the config.ini it reads, a current
// folder that is gone, which ports are busy, and a port whose device is not there.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "FlashCliFixture.h"
#include "FlatImage.h"
#include "cli/CliCommand.h"

namespace qxr::test {
namespace {

namespace fs = std::filesystem;
using cli::kExitFailed;
using cli::kExitOk;
using cli::kExitPortUnavailable;

class BenchSetupTest : public FlashCommandTest {
  protected:
    int Run(const std::string& command, std::vector<std::string> args,
            std::chrono::milliseconds limit = 30s) {
        FlashProcess tool(std::move(args), command);
        const int status = tool.Wait(limit);
        EXPECT_GE(status, 0) << "qxr-flash " << command << " did not end within " << limit.count() << " ms";
        return status;
    }
    fs::path DataFolder() const { return dir.Path() / "data" / "qxr-update"; }

    // Whether `ports --json` says the port named `port` is busy; fails the test when it is not listed.
    bool Busy(const std::string& port) {
        EXPECT_EQ(Run("ports", {"--json"}), kExitOk) << Err();
        for (const QJsonObject& entry : JsonEvents(Out()))
            if (entry["port"].toString().toStdString() == port) return entry["busy"].toBool();
        ADD_FAILURE() << port << " is not listed: " << Out();
        return false;
    }
};

TEST_F(BenchSetupTest, WithoutAConfigIniHereTheOneTheWindowUsesInTheDataFolderIsRead) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    // The window started from the desktop menu keeps config.ini in the data folder; the command is
    // typed in another folder.
    fs::create_directories(DataFolder());
    fs::rename(dir.Path() / "config.ini", DataFolder() / "config.ini");
    EXPECT_EQ(Run("info", {"--port", "COM7"}), kExitOk) << Err();
    EXPECT_TRUE(Has(Out(), "COM7 (" + Device(0) + "): version 1.8")) << Out();
    EXPECT_EQ(Run("ports", {"--names"}), kExitOk) << Err();
    EXPECT_TRUE(Has("\n" + Out(), "\nCOM7\n")) << Out();
    // Its [com] port too: no --port given.
    EXPECT_EQ(Flash({"--kind", "2", "--quiet", image}), kExitOk) << Err();
    EXPECT_EQ(Out(), "COM7 (" + Device(0) + "): complete, 4500 bytes\n");

    // A config.ini of the current folder comes first, as the program's own folder.
    dir.Write("config.ini", "[devices]\nCOM7=/dev/qxr-test-not-here\n");
    EXPECT_EQ(Run("info", {"--port", "COM7"}), kExitPortUnavailable) << Err();
    EXPECT_TRUE(Has(Err(), "COM7 (/dev/qxr-test-not-here)")) << Err();
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image));
}

TEST(DeletedFolderTest, EveryCommandSaysTheCurrentFolderIsGoneInsteadOfAborting) {
    TempDir dir;
    const std::string flash = ShellQuote((BinDir() / "qxr-flash").string());
    const std::string image = ShellQuote(ExamplePath("RVN_demo.hex"));
    const std::vector<std::string> commands = {"ports",
                                               "ports --json",
                                               "log",
                                               "info --port COM7",
                                               "test --address 1 --port COM7",
                                               "flash --kind 2 --port COM7 " + image,
                                               "station --kind 2 --port COM7 " + image,
                                               "check " + image,
                                               "convert " + image + " out.txt"};
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // The shell stands in a folder that is removed under it.
        fs::create_directories(dir.Path() / "gone");
        const std::string script = "cd gone && rmdir ../gone && exec " + flash + " " + command;
        const ToolRun run =
            RunTool("XDG_DATA_HOME=" + ShellQuote((dir.Path() / "data").string()) + " bash -c", {script},
                    dir.Path() / "err.txt");
        EXPECT_EQ(run.exitCode, kExitFailed) << run.err;
        EXPECT_EQ(
            run.err,
            "qxr-flash: the current folder is gone (No such file or directory): it was deleted; change to an "
            "existing folder and run the command again\n");
    }
    // Help needs no folder.
    fs::create_directories(dir.Path() / "gone");
    const ToolRun help = RunTool("bash -c", {"cd gone && rmdir ../gone && exec " + flash + " ports --help"},
                                 dir.Path() / "err.txt");
    EXPECT_EQ(help.exitCode, kExitOk) << help.err;
}

TEST_F(BenchSetupTest, PortsSaysBusyForAPortAStationOrAnotherProgramHoldsNotForTheDeviceBehindIt) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}, {"COM8", {}}}));
    // COM7 by a link, as /dev/serial/by-id names an adapter; COM8 by its terminal.
    fs::create_symlink(Device(0), dir.Path() / "ttyCOM7");
    dir.Write("config.ini",
              "[devices]\nCOM7=" + (dir.Path() / "ttyCOM7").string() + "\nCOM8=" + Device(1) + "\n");
    // Each simulator holds both sides of its terminal: that is the device, not a user of the port.
    EXPECT_FALSE(Busy("COM7"));
    EXPECT_FALSE(Busy("COM8"));

    FlashProcess station({"--kind", "2", "--port", "COM7", image}, "station");
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!Has(Err(), "COM7: PASS unit 1") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(Has(Err(), "COM7: PASS unit 1")) << Err();
    {
        // Another program on COM8: a shell reading the terminal.
        ChildProcess reader({"/bin/sh", "-c", "exec sleep 30 < " + ShellQuote(Device(1))});
        ASSERT_TRUE(reader.Running());
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(Busy("COM7")) << "the station holds it";
        EXPECT_TRUE(Busy("COM8")) << "the reader holds it";
    }
    station.Signal(SIGINT);
    EXPECT_EQ(station.Wait(10s), kExitOk);
    EXPECT_FALSE(Busy("COM7")) << "free again once the station ended";
    EXPECT_FALSE(Busy("COM8"));
}

TEST_F(BenchSetupTest, AKnownNameWhoseDeviceIsNotThereSaysWhichPortsThereAre) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    std::vector<std::pair<std::string, std::string>> absent = {{"COM5", "/dev/qxr-test-not-here"}};
    // COM40 is /dev/ttyUSB7 by the table: tried where this machine has no such adapter.
    if (!fs::exists("/dev/ttyUSB7")) absent.emplace_back("COM40", "/dev/ttyUSB7");
    dir.Write("config.ini", dir.Read("config.ini") + "COM5=/dev/qxr-test-not-here\n");
    for (const auto& [port, device] : absent) {
        for (const std::string command : {"flash", "info", "test"}) {
            SCOPED_TRACE(port + " " + command);
            std::vector<std::string> args = {"--port", port};
            if (command == "flash") args = {"--kind", "2", "--port", "COM7", "--port", port, image};
            if (command == "test") args.insert(args.end(), {"--address", "1"});
            EXPECT_EQ(Run(command, args), kExitPortUnavailable) << Err();
            EXPECT_TRUE(Has(Err(), port + " (" + device + "): ")) << Err();
            EXPECT_TRUE(Has(Err(), "; the ports here: ")) << Err();
            EXPECT_TRUE(Has(Err().substr(Err().find("; the ports here: ")), "COM7")) << Err();
        }
    }
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image)) << "the port that is there still ran";
}

}  // namespace
}  // namespace qxr::test
