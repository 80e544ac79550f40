// The bench's commands as their own processes against qxr-devsim: the read-back after an update,
// the wait for a product's reset, the service commands, the port list, a dry run, and a station
// updating a stream of products one after another.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <algorithm>
#include <map>

#include "FlashCliFixture.h"
#include "FlatImage.h"
#include "record/UpdateRecord.h"

namespace qxr::test {
namespace {

class BenchCommandTest : public FlashCommandTest {
  protected:
    int Run(const std::string& command, std::vector<std::string> args, std::chrono::milliseconds limit = 30s) {
        FlashProcess tool(std::move(args), command);
        // A negative status means the process did not end within the limit; the failure is
        // recorded, but the status is still returned so the caller's own exit-code check reports
        // as well.
        const int status = tool.Wait(limit);
        EXPECT_GE(status, 0) << "qxr-flash " << command << " did not end within " << limit.count() << " ms";
        return status;
    }
};

TEST_F(BenchCommandTest, VerifyReadsTheVersionBackAndFailsWithBothValuesWhenItDidNotTake) {
    // COM8's simulator runs with --stale-version, so after the update it still reports version 1.8
    // while 3.4 was written.
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}, {"COM8", {"--stale-version"}}}));
    // The exit status is 1 because one of the two ports failed its read-back, even though COM7
    // passed.
    EXPECT_EQ(Flash({"--kind", "2", "--port", "COM7", "--port", "COM8", "--version", "3.4", "--verify", image}), 1)
        << Err();
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image));
    EXPECT_EQ(Received("COM8"), FlatImageOfHex(image)) << "the image went in; its version did not";
    EXPECT_TRUE(Has(Err(), "qxr-flash: COM8 (" + Device(1) + "): version read back 1.8, written 3.4")) << Err();
    EXPECT_FALSE(Has(Err(), "qxr-flash: COM7")) << Err();
    EXPECT_EQ(products[0].status.Count("first_links"), 2) << "linked again after the end command";
    std::map<std::string, UpdateRecord> byPort;
    for (const UpdateRecord& record : Records().records) byPort[record.port] = record;
    EXPECT_TRUE(byPort["COM7"].complete);
    // The COM8 record is not complete although all 4500 bytes went out: a failed read-back alone
    // keeps it incomplete.
    EXPECT_FALSE(byPort["COM8"].complete);
    EXPECT_EQ(byPort["COM8"].bytesSent, 4500);
}

TEST_F(BenchCommandTest, WaitKeepsLinkingUntilTheProductIsBackWhereOneTryFails) {
    // After each end command the product leaves the line for 2.5 s; then the next one answers.
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {"--swap-after", "2500"}}}));
    ASSERT_EQ(Flash({"--kind", "2", "--quiet", image}), 0) << Err();
    // The first update ended with an end command, so the product is away for 2.5 s; a run without
    // --wait links once and gives up.
    EXPECT_EQ(Flash({"--kind", "2", "--quiet", image}), 1) << "one try, while the product is away";
    EXPECT_TRUE(Has(Out(), "link failed: no acknowledgement of the first link")) << Out();
    // The sleep matches --swap-after, so the next product is on the line when the third run links.
    std::this_thread::sleep_for(2500ms);
    ASSERT_EQ(Flash({"--kind", "2", "--quiet", image}), 0) << "the second product: " << Err();
    // Away again; --wait covers the gap.
    EXPECT_EQ(Flash({"--kind", "2", "--wait", "10", image}), 0) << Err();
    EXPECT_TRUE(Has(Err(), "COM7: reset the product now (10 s left)")) << Err();
    StopSimulators();
    // Three products: the first one and two swaps. Only the three successful runs sent an end
    // command; the failed run never linked.
    EXPECT_EQ(products[0].status.Count("products"), 3);
    EXPECT_EQ(products[0].status.Count("end_seen"), 3);
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image));
}

TEST_F(BenchCommandTest, InfoEncryptionAndTestAreTheServiceButtonsForEveryPort) {
    // The version-info text gives year, month, day, hour, minute, second and version. For example,
    // 2024-3-1-9-8-7-3.14 is printed as version 3.14, updated 2024-03-01 09:08:07, with zero
    // padding added.
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {"--version-info", "2024-3-1-9-8-7-3.14"}},
                                     {"COM8", {"--test-peer", "--module-address", "9"}}}));
    EXPECT_EQ(Run("info", {"--port", "COM7", "--port", "COM8"}), 0) << Err();
    const std::vector<std::string> lines = Lines(Out());
    ASSERT_EQ(lines.size(), 2u) << Out();
    EXPECT_EQ(lines[0], "COM7 (" + Device(0) + "): version 3.14, updated 2024-03-01 09:08:07, encryption 0");
    // Only the start of the COM8 line is compared, since the line goes on past the date. 1.8 and
    // 2019-07-09 12:30:00 are the simulator's values when no --version-info is given.
    EXPECT_EQ(lines[1].rfind("COM8 (" + Device(1) + "): version 1.8, updated 2019-07-09 12:30:00", 0), 0u) << lines[1];

    EXPECT_EQ(Run("encryption", {"on", "--port", "COM8"}), 0) << Err();
    EXPECT_EQ(Out(), "COM8 (" + Device(1) + "): encryption on\n");
    EXPECT_EQ(Run("info", {"--port", "COM8", "--json"}), 0) << Err();
    const std::vector<QJsonObject> info = JsonEvents(Out());
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0]["event"].toString(), "info");
    // After encryption on, the JSON info reports the flag as the number 1.
    EXPECT_EQ(info[0]["encryption"].toInt(), 1);
    EXPECT_EQ(info[0]["version"].toString(), "1.8");
    EXPECT_FALSE(info[0]["time"].toString().isEmpty());

    // COM8 runs with --test-peer and --module-address 9, so a test to address 9 is answered there.
    // COM7 has no peer and fails with status 1.
    EXPECT_EQ(Run("test", {"--address", "9", "--port", "COM8"}), 0) << Err();
    EXPECT_EQ(Out(), "COM8 (" + Device(1) + "): Successful Communicate!\n");
    EXPECT_EQ(Run("test", {"--address", "9", "--port", "COM7"}), 1) << "no test peer there";
    EXPECT_TRUE(Has(Err(), "qxr-flash: COM7 (" + Device(0) + "): no test answer")) << Err();
    StopSimulators();
    EXPECT_EQ(products[1].status.Count("encryption_flag"), 1);
    EXPECT_EQ(products[1].status.Count("test_answers"), 1);
}

TEST_F(BenchCommandTest, NoPortIsGuessedAndAnUnknownOneIsRefusedWithThePortsThereAre) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    for (const char* command : {"flash", "info", "test"}) {
        SCOPED_TRACE(command);
        // config.ini holds only the simulator's [devices] line, so there is no [com] port to fall
        // back on and no --port is given.
        dir.Write("config.ini", "[devices]\n" + products[0].sim->configLine + "\n");
        std::vector<std::string> args = {"--kind", "2", image};
        // info needs no other arguments, and test needs only an address.
        if (std::string(command) == "info") args = {};
        if (std::string(command) == "test") args = {"--address", "1"};
        EXPECT_EQ(Run(command, args), 2);
        EXPECT_EQ(Lines(Err()).at(0),
                  std::string("qxr-flash ") + command + ": no port: give --port COMn or set [com] port in config.ini");
        // COM200 is in no table and no [devices] entry: no device at all.
        args.insert(args.begin(), {"--port", "COM200"});
        EXPECT_EQ(Run(command, args), 2);
        EXPECT_TRUE(Has(Err(), "--port COM200: no such port; the ports here: ")) << Err();
        EXPECT_TRUE(Has(Err(), "COM7")) << Err();
    }
    StopSimulators();
    EXPECT_EQ(products[0].status.Count("frames_ok"), 0) << "nothing was sent anywhere";
}

TEST_F(BenchCommandTest, APortGivenByItsDevicePathAndADryRunThatSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    // With no [devices] entry, COM7 does not lead to the simulator; only the device path given to
    // --port reaches it.
    dir.Write("config.ini", "[com]\nport=COM7\n");  // no [devices]: the path alone finds it
    EXPECT_EQ(Flash({"--kind", "2", "--port", Device(0), "--dry-run", image}), 0) << Err();
    EXPECT_TRUE(Has(Out(), "opened and closed, nothing sent")) << Out();
    EXPECT_EQ(Flash({"--kind", "2", "--port", Device(0), "--quiet", image}), 0) << Err();
    // No COM name opens the simulator's device here, so the result line names the port by its path
    // alone.
    EXPECT_EQ(Out(), Device(0) + ": complete, 4500 bytes\n");
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image));
    EXPECT_EQ(products[0].status.Count("first_links"), 1) << "the dry run sent nothing";
}

TEST_F(BenchCommandTest, PortsListsTheComNameOfEachDevice) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    ASSERT_EQ(Run("ports", {"--json"}), 0) << Err();
    bool found = false;
    for (const QJsonObject& port : JsonEvents(Out()))
        if (port["port"].toString() == "COM7") {
            found = true;
            EXPECT_EQ(port["device"].toString().toStdString(), Device(0));
            EXPECT_FALSE(port["busy"].toBool());
        }
    EXPECT_TRUE(found) << Out();
    ASSERT_EQ(Run("ports", {"--names"}), 0);
    // A newline is put in front so that COM7 also matches when it is the first line of the output.
    EXPECT_TRUE(Has("\n" + Out(), "\nCOM7\n")) << Out();
    ASSERT_EQ(Run("ports", {}), 0);
    // The plain listing starts with a header line that begins with "port  ".
    EXPECT_EQ(Lines(Out()).at(0).rfind("port  ", 0), 0u) << Out();
    EXPECT_TRUE(Has(Out(), "COM7  " + Device(0))) << Out();
}

TEST_F(BenchCommandTest, AStationUpdatesProductAfterProductUntilCtrlC) {
    // Each product leaves the line for 4 s after its end command; then the next one answers. Each
    // product's image is kept on its own.
    ASSERT_NO_FATAL_FAILURE(Connect(
        {{"COM7", {"--swap-after", "4000", "--image-out", (dir.Path() / "unit-%n.bin").string()}}}));
    // The same arguments serve every product in turn; the station and operator go into each update
    // record.
    const std::vector<std::string> args = {"--kind",     "2",       "--port", "COM7", "--station",
                                           "bench-3",    "--operator", "li",  image};
    // The station is not waited on: it keeps updating until the SIGINT below.
    FlashProcess station(args, "station");
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (Lines(Out()).size() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    const std::vector<std::string> units = Lines(Out());
    ASSERT_EQ(units.size(), 3u) << Out() << Err();
    // Ctrl-C ends the station with status 0, and it then prints its summary after the unit lines.
    station.Signal(SIGINT);
    EXPECT_EQ(station.Wait(10s), 0) << Err();
    for (int unit = 1; unit <= 3; ++unit) {
        const std::string& line = units[static_cast<size_t>(unit - 1)];
        // --image-out's %n is the unit number, so unit 2's image lands in unit-2.bin.
        EXPECT_TRUE(Has(line, "  COM7  unit " + std::to_string(unit) + "  PASS")) << line;
        EXPECT_EQ(dir.Read("unit-" + std::to_string(unit) + ".bin"), FlatImageOfHex(image)) << unit;
    }
    const std::vector<std::string> all = Lines(Out());
    ASSERT_GE(all.size(), 5u) << Out();
    EXPECT_EQ(all[3], "port  passed  failed");
    // The counts are right-aligned under "passed" and "failed".
    EXPECT_EQ(all[4], "COM7       3       0");
    const UpdateLog log = Records();
    ASSERT_EQ(log.records.size(), 3u);
    for (int unit = 1; unit <= 3; ++unit) {
        const UpdateRecord& record = log.records[static_cast<size_t>(unit - 1)];
        EXPECT_EQ(record.unit, unit);
        EXPECT_EQ(record.station, "bench-3");
        EXPECT_EQ(record.operatorName, "li");
        EXPECT_TRUE(record.complete);
    }
    StopSimulators();
    EXPECT_EQ(products[0].status.Count("end_seen"), 3);
    EXPECT_EQ(products[0].status.Count("products"), 3) << "the fourth had not come when Ctrl-C came";
}

// What bash offers after the words typed so far, with the built qxr-flash on the path.
std::vector<std::string> Completions(const TempDir& dir, const std::string& words) {
    // The words are put into COM_WORDS without quotes, so bash splits them. COMP_CWORD points at
    // the last word, for example 1 for "qxr-flash st". The cd makes the completion read this
    // folder's config.ini.
    const std::string script = "cd " + ShellQuote(dir.Path().string()) + " && PATH=" +
                               ShellQuote(BinDir().string()) + ":$PATH && source " +
                               ShellQuote((SourceDir() / "packaging" / "completion" / "qxr-flash").string()) +
                               " && COMP_WORDS=(" + words + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && " +
                               "_qxr_flash && printf '%s\\n' \"${COMPREPLY[@]}\"";
    const ToolRun run = RunTool("bash -c", {script}, dir.Path() / "err.txt");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return Lines(run.out);
}

TEST(CompletionTest, OffersTheCommandsTheirOptionsAndThePortsThatExist) {
    TempDir dir;
    // /dev/null stands in for a serial device: what matters is that it exists.
    dir.Write("config.ini", "[devices]\nCOM7=/dev/null\nCOM9=/dev/qxr-gone\n");
    const std::vector<std::string> commands = Completions(dir, "qxr-flash st");
    EXPECT_EQ(commands, (std::vector<std::string>{"station"}));
    const std::vector<std::string> ports = Completions(dir, "qxr-flash flash --kind 2 --port COM");
    EXPECT_NE(std::find(ports.begin(), ports.end(), "COM7"), ports.end()) << ::testing::PrintToString(ports);
    EXPECT_EQ(std::find(ports.begin(), ports.end(), "COM9"), ports.end()) << "its device does not exist";
    const std::vector<std::string> options = Completions(dir, "qxr-flash log --c");
    EXPECT_EQ(options, (std::vector<std::string>{"--csv"}));
    const std::vector<std::string> words = Completions(dir, "qxr-flash encryption o");
    EXPECT_EQ(words, (std::vector<std::string>{"on", "off"}));
}

TEST(VersionTest, EveryProgramTellsItsVersion) {
    TempDir dir;
    for (const std::string program : {"qxr-flash", "qxr-devsim", "qxr-update"}) {
        const ToolRun run = RunTool(ShellQuote((BinDir() / program).string()), {"--version"}, dir.Path() / "err.txt");
        EXPECT_EQ(run.exitCode, 0) << program << ": " << run.err;
        // QXR_TEST_VERSION is joined to its neighbours at compile time, so it must expand to a
        // string literal.
        EXPECT_EQ(run.out, program + " " QXR_TEST_VERSION "\n");
    }
}

}  // namespace
}  // namespace qxr::test
