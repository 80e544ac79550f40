// qxr-flash flash as its own process against qxr-devsim processes, one per port, each on its own
// pseudo-terminal: several products at once, the JSON events, the trace, Ctrl-C and the exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "E2eFixture.h"
#include "FlashCliFixture.h"
#include "FlatImage.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "ToolRun.h"
#include "record/UpdateRecord.h"

namespace qxr::test {
namespace {

using namespace std::chrono_literals;

TEST_F(FlashCommandTest, UpdatesAProductLeavesNothingBehindAndSendsTheEndCommandBeforeClosing) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    const std::string config = dir.Read("config.ini");
    // With no --port, the tool falls back to the port in the [com] section, which Connect set to
    // the first port given, COM7.
    EXPECT_EQ(Flash({"--kind", "2", "--version", "3.4", image}), 0) << Err();
    // The status file is only read inside StopSimulators, after the simulator has stopped, so
    // every count below comes after this call.
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image));
    EXPECT_EQ(products[0].status.Count("end_seen"), 1);  // written just before the port closed
    // The tail after the first 18 characters of finish_info must match the --version 3.4 passed to
    // the tool.
    EXPECT_EQ(products[0].status.Text("finish_info").substr(18), "03 04");
    const std::vector<std::string> table = Lines(Out());
    // One header line plus one row per port, so a single port gives 2 lines.
    ASSERT_EQ(table.size(), 2u) << Out();
    EXPECT_TRUE(table[1].starts_with("COM7 ")) << table[1];
    EXPECT_TRUE(Has(table[1], "complete")) << table[1];
    // gtest streams the message only when the check fails, so the set is dereferenced only when it
    // holds at least one name.
    EXPECT_TRUE(StrayFiles().empty()) << *StrayFiles().begin();
    EXPECT_EQ(dir.Read("config.ini"), config) << "config.ini is read, never written";
}

// Three ports in one run; only COM9 withholds the acknowledgement of packet 5, so the other two
// must still complete.
TEST_F(FlashCommandTest, ThreeProductsAtOnceOneOfThemNeverAcknowledgingPacketFive) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}, {"COM8", {}}, {"COM9", {"--drop-packet", "5"}}}));
    // One failed port is enough for exit status 1, even though two of the three ports complete.
    EXPECT_EQ(Flash({"--kind", "2", "--port", "COM7", "--port", "COM8", "--port", "COM9", image}), 1)
        << Err();
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image));
    EXPECT_EQ(Received("COM8"), FlatImageOfHex(image));
    EXPECT_EQ(products[2].status.Count("finish_seen"), 0);
    // 3 resends plus the first send make four attempts at packet 5, the same count the failure
    // message names.
    EXPECT_EQ(products[2].status.Count("resends"), 3);  // packet 5 went four times

    const std::string failure = "packet 5 of 5 not acknowledged after 4 attempts";
    // The error line names the port, then the device path its simulator reported, then the
    // failure.
    EXPECT_TRUE(Has(Err(), "qxr-flash: COM9 (" + Device(2) + "): " + failure)) << Err();
    const std::vector<std::string> table = Lines(Out());
    // Header plus one row per port: 1 + 3 = 4 lines.
    ASSERT_EQ(table.size(), 4u) << Out();
    for (size_t row = 1; row <= 2; ++row) {
        // Rows follow the order of the --port options, so row 1 is products[0] (COM7) and row 2 is
        // products[1] (COM8).
        EXPECT_TRUE(table[row].starts_with(products[row - 1].port + " ")) << table[row];
        EXPECT_TRUE(Has(table[row], "complete")) << table[row];
    }
    EXPECT_TRUE(table[3].starts_with("COM9 ")) << table[3];
    EXPECT_TRUE(Has(table[3], failure)) << table[3];
    // Four packets acknowledged make 4096 bytes, 1024 each; of the 4500-byte image, the 404 bytes
    // of packet 5 never went in.
    EXPECT_TRUE(Has(table[3], " 4096 ")) << "four packets went in: " << table[3];
    // The row ends with the retry count: 3 here.
    EXPECT_EQ(table[3].back(), '3') << "three retries: " << table[3];

    // Each port's run is in the record, with how it ended.
    const UpdateLog log = ReadUpdateRecords(dir.Path() / "data" / "qxr-update");
    // One record per port, the failed run included.
    ASSERT_EQ(log.records.size(), 3u);
    std::map<std::string, const UpdateRecord*> byPort;
    for (const UpdateRecord& record : log.records) byPort[record.port] = &record;
    // Keyed by port, so a port recorded twice would leave fewer than 3 keys and fail here.
    ASSERT_EQ(byPort.size(), 3u);
    EXPECT_TRUE(byPort["COM7"]->complete);
    EXPECT_TRUE(byPort["COM8"]->complete);
    EXPECT_FALSE(byPort["COM9"]->complete);
    EXPECT_EQ(byPort["COM9"]->failedPacket, 5);
    EXPECT_EQ(byPort["COM9"]->retries, 3);
    EXPECT_EQ(byPort["COM9"]->device, Device(2));
    EXPECT_EQ(byPort["COM7"]->hexPath, image);
    // All ports flashed the same file, so their image hashes must be equal.
    EXPECT_EQ(byPort["COM7"]->imageSha256, byPort["COM9"]->imageSha256);
}

TEST_F(FlashCommandTest, TheSameRunAsJsonEventsForLineStationSoftware) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}, {"COM8", {}}, {"COM9", {"--drop-packet", "5"}}}));
    EXPECT_EQ(Flash({"--kind", "2", "--port", "COM7", "--port", "COM8", "--port", "COM9", "--json", image}),
              1)
        << Err();
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image));
    EXPECT_EQ(Received("COM8"), FlatImageOfHex(image));

    std::map<std::string, std::vector<QJsonObject>> byPort;
    // JsonEvents flags any standard-output line that is not one JSON object, so the --json output
    // must carry no plain text.
    std::vector<QJsonObject> events = JsonEvents(Out());
    ASSERT_FALSE(events.empty());
    for (const QJsonObject& event : events)
        if (event.contains("port")) byPort[event["port"].toString().toStdString()].push_back(event);
    ASSERT_EQ(byPort.size(), 3u);
    for (const std::string port : {"COM7", "COM8", "COM9"}) {
        const std::vector<QJsonObject>& own = byPort[port];
        ASSERT_GE(own.size(), 2u) << port;
        EXPECT_EQ(own.front()["event"].toString(), "start") << port;
        // 4500 is the size of the flattened RVN_demo image, announced before any packet goes.
        EXPECT_EQ(own.front()["bytes"].toInt(), 4500) << port;
        EXPECT_EQ(own.back()["event"].toString(), "outcome") << port;
        const auto progress = std::count_if(
            own.begin(), own.end(), [](const QJsonObject& e) { return e["event"].toString() == "progress"; });
        // One progress event per acknowledged packet: 5 on a completed port, 4 on COM9, whose
        // packet 5 never got its acknowledgement.
        EXPECT_EQ(progress, port == "COM9" ? 4 : 5) << port;
    }
    EXPECT_EQ(byPort["COM7"].back()["outcome"].toString(), "complete");
    EXPECT_EQ(byPort["COM7"].back()["exit"].toInt(), 0);
    EXPECT_EQ(byPort["COM7"].back()["device"].toString().toStdString(), Device(0));
    const QJsonObject failed = byPort["COM9"].back();
    EXPECT_EQ(failed["outcome"].toString(), "packet-not-acknowledged");
    EXPECT_EQ(failed["packet"].toInt(), 5);
    EXPECT_EQ(failed["packets"].toInt(), 5);
    EXPECT_EQ(failed["exit"].toInt(), 1);
    std::vector<int> attempts;
    for (const QJsonObject& event : byPort["COM9"])
        if (event["event"].toString() == "retry") {
            EXPECT_EQ(event["packet"].toInt(), 5);
            attempts.push_back(event["attempt"].toInt());
        }
    // The first send is not a retry event, so the retries of four attempts are numbered 2 to 4.
    EXPECT_EQ(attempts, (std::vector<int>{2, 3, 4}));
    // The run-wide end event comes last and carries the same exit status as the process.
    EXPECT_EQ(events.back()["event"].toString(), "end");
    EXPECT_EQ(events.back()["exit"].toInt(), 1);
}

TEST_F(FlashCommandTest, TraceHoldsEveryFrameDecodedAndThePacketFileGoesWhereAsked) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    ASSERT_EQ(Flash({"--kind", "2", "--trace", "wire.jsonl", "--packet-file", "kept.txt", "--quiet", image}),
              0)
        << Err();
    EXPECT_EQ(Lines(Out()).size(), 1u) << "the outcome only: " << Out();
    EXPECT_EQ(Err(), "");
    // StrayFiles treats kept.txt and *.jsonl as the test's own, so the packet file and trace must
    // land at the names given here.
    EXPECT_FALSE(dir.Read("kept.txt").empty());

    std::vector<std::string> sent;
    std::vector<std::string> received;
    int dataPackets = 0;
    double last = 0;
    // Each trace line carries the port, a time t, a direction (sent or received) and the frames
    // that were decoded.
    for (const QJsonObject& line : JsonEvents(dir.Read("wire.jsonl"))) {
        EXPECT_EQ(line["port"].toString(), "COM7");
        // Times never go backwards across the trace.
        EXPECT_GE(line["t"].toDouble(), last);
        last = line["t"].toDouble();
        for (const auto& frame : line["frames"].toArray()) {
            const QJsonObject decoded = frame.toObject();
            EXPECT_TRUE(decoded["intact"].toBool());
            const std::string name = decoded["name"].toString().toStdString();
            (line["dir"].toString() == "sent" ? sent : received).push_back(name);
            if (line["dir"].toString() == "sent" && name == "data") {
                // With no fault option the product acknowledges every packet at once, so sent data
                // frames number 1 to 5 in order with no resend.
                EXPECT_EQ(decoded["packet"].toInt(), ++dataPackets);
            }
        }
    }
    EXPECT_EQ(dataPackets, 5);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "first-link");
    EXPECT_EQ(sent.back(), "end");
    // One reply named data per packet, and one finish reply.
    EXPECT_EQ(std::count(received.begin(), received.end(), "data"), 5);
    EXPECT_EQ(std::count(received.begin(), received.end(), "finish"), 1);
}

TEST_F(FlashCommandTest, CtrlCStopsEveryPortBeforeItsNextPacket) {
    // Replies 400 ms late: the run lasts seconds, and Ctrl-C comes after the first packet.
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {"--delay", "400"}}, {"COM8", {"--delay", "400"}}}));
    FlashProcess flash({"--kind", "2", "--port", "COM7", "--port", "COM8", "--json", image});
    // Polls for up to 20 s until the first progress event appears, which means at least one packet
    // has been acknowledged.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!Has(Out(), "\"event\":\"progress\"") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(Has(Out(), "\"event\":\"progress\"")) << Out() << Err();
    flash.Signal(SIGINT);
    // 130 is 128 plus SIGINT's 2; Wait reports it the same way whether the tool exits with it or
    // the signal ends it.
    EXPECT_EQ(flash.Wait(10s), 130) << Err();
    StopSimulators();
    for (const Product& product : products) {
        // At most the packet already acknowledged and the one in flight when the signal came; a
        // third would mean a send after Ctrl-C.
        EXPECT_LE(product.status.Count("packet_frames"), 2) << product.port << ": a packet after Ctrl-C";
        EXPECT_EQ(product.status.Count("finish_seen"), 0) << product.port;
    }
    size_t cancelled = 0;
    for (const QJsonObject& event : JsonEvents(Out()))
        if (event["event"].toString() == "outcome") {
            EXPECT_EQ(event["outcome"].toString(), "cancelled");
            EXPECT_EQ(event["exit"].toInt(), 130);
            ++cancelled;
        }
    // Each of the two ports reports its own cancelled outcome.
    EXPECT_EQ(cancelled, 2u);
}

// Ctrl-C while the port waits for the product, in each phase: the wait ends at once (not at its
// 1 s or 5 s time-out) and the port is reported cancelled, never "link failed" or "finish not
// acknowledged".
TEST_F(FlashCommandTest, CtrlCWhileWaitingEndsTheWaitAtOnceAsCancelledInEveryPhase) {
    struct Case {
        const char* name;
        std::vector<std::string> productOptions;  // leaves the product silent in that phase
        const char* phase;
    };
    // For the finish case: 2 link replies, then 1 sync, then 5 × (acknowledgement + sync) = 13
    // replies, so the finish's reply is the 14th.
    const Case cases[] = {
        {"link", {"--drop-ack", "1"}, "linking"},
        {"packet", {"--drop-packet", "1"}, "sending"},
        // RVN_demo: two link replies, the sync's after them, five packet acknowledgements each with
        // its sync's, then the finish's.
        {"finish", {"--drop-ack", "14"}, "finishing"},
    };
    for (const Case& c : cases) {
        // Drops the previous case's product so that Connect sets COM7 up anew and products[0] is
        // the new simulator.
        products.clear();
        ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", c.productOptions}}));
        FlashProcess flash({"--kind", "2", "--port", "COM7", "--json", image});
        // The JSON event announces the phase the port has entered, for example "phase":"sending".
        const std::string phase = std::string("\"phase\":\"") + c.phase + "\"";
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!Has(Out(), phase) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(Has(Out(), phase)) << c.name << "\n" << Out() << Err();
        // The phase is announced before its wait starts; 100 ms lets the port settle into that
        // wait.
        std::this_thread::sleep_for(100ms);  // into the wait
        const auto signalled = std::chrono::steady_clock::now();
        flash.Signal(SIGINT);
        EXPECT_EQ(flash.Wait(10s), 130) << c.name << "\n" << Err();
        // Well inside the shortest wait's 1 s, however busy the machine.
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 900ms) << c.name;
        EXPECT_TRUE(Has(Out(), "\"outcome\":\"cancelled\"")) << c.name << "\n" << Out();
        StopSimulators();
    }
}

TEST_F(FlashCommandTest, TheCommandPauseComesBeforeEveryCommandFrame) {
    // RVN_demo: first and second link, 5 packets, finish and end are 9 command frames.
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Flash({"--kind", "2", "--command-pause", "250", "--quiet", image}), 0) << Err();
    // 9 command frames × 250 ms = 2250 ms at least.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 9 * 250ms);
    // From config.ini when no option is given.
    dir.Write("config.ini",
              "[com]\nport=COM7\ncommandpause=250\n[devices]\n" + products[0].sim->configLine + "\n");
    // Second run without the option: the pause now comes from commandpause in config.ini, so the
    // same lower bound must hold.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Flash({"--kind", "2", "--quiet", image}), 0) << Err();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 9 * 250ms);
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image));
    // Both runs went to the same simulator, one end command each.
    EXPECT_EQ(products[0].status.Count("end_seen"), 2);
}

TEST_F(FlashCommandTest, TheOnlineModeConnectsTheModuleAtItsAddressFirst) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {"--module-address", "5"}}}));
    const std::string kpl = ExamplePath("KPL_demo.hex");
    // The module answers only at address 5, so address 6 fails with exit status 1 and "no module
    // answered".
    EXPECT_EQ(Flash({"--kind", "1", "--mode", "online", "--address", "6", "--quiet", kpl}), 1) << Err();
    EXPECT_TRUE(Has(Out(), "COM7 (" + Device(0) + "): no module answered")) << Out();
    EXPECT_EQ(Flash({"--kind", "1", "--mode", "online", "--address", "5", "--quiet", kpl}), 0) << Err();
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(kpl));
    // Only the run at the matching address linked the module.
    EXPECT_EQ(products[0].status.Count("module_links"), 1);
    EXPECT_EQ(products[0].status.Count("finish_seen"), 1);
}

TEST_F(FlashCommandTest, AProductThatGoesAwayMidRunIsReportedLostWhileTheOtherCompletes) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {"--delay", "300"}}, {"COM8", {"--delay", "300"}}}));
    FlashProcess flash({"--kind", "2", "--port", "COM7", "--port", "COM8", "--json", image});
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Matches the event's JSON text with "event" before "port" in that exact order.
    while (!Has(Out(), "\"event\":\"progress\",\"port\":\"COM7\"") &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    // Stopping the simulator closes the far end of COM7's pseudo-terminal while COM8 keeps
    // running.
    products[0].sim->Stop(5s);  // the far end of COM7's line closes
    EXPECT_EQ(flash.Wait(30s), 1) << Err();
    StopSimulators();
    EXPECT_EQ(Received("COM8"), FlatImageOfHex(image));
    std::map<std::string, QJsonObject> outcomes;
    for (const QJsonObject& event : JsonEvents(Out()))
        if (event["event"].toString() == "outcome") outcomes[event["port"].toString().toStdString()] = event;
    EXPECT_EQ(outcomes["COM7"]["outcome"].toString(), "port-lost");
    // The wait above saw progress on COM7, so at least packet 1 was acknowledged and the loss
    // comes at packet 2 or later.
    EXPECT_GE(outcomes["COM7"]["packet"].toInt(), 2);
    EXPECT_EQ(outcomes["COM7"]["exit"].toInt(), 1);
    EXPECT_EQ(outcomes["COM8"]["outcome"].toString(), "complete");
}

TEST_F(FlashCommandTest, APortThatCannotBeOpenedIsNamedAndTheOthersStillRun) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    // COM5 maps to a device path that does not exist, so opening that port fails.
    dir.Write("config.ini", dir.Read("config.ini") + "COM5=/dev/qxr-no-such-device\n");
    // Exit status 4 when a port cannot be opened, even though COM7 completes.
    EXPECT_EQ(Flash({"--kind", "2", "--port", "COM7", "--port", "COM5", image}), 4) << Err();
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image));
    EXPECT_TRUE(Has(Err(), "qxr-flash: COM5 (/dev/qxr-no-such-device)")) << Err();
    // A port that never opened prints no start announcement.
    EXPECT_FALSE(Has(Err(), "COM5 (/dev/qxr-no-such-device): 4500 bytes in")) << "no run to announce: " << Err();
}

TEST_F(FlashCommandTest, ARefusedImageSendsNothingAndExitsWithThree) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    // An end-of-file record only, so the image holds no data.
    dir.Write("RVN_empty.hex", ":00000001FF\n");
    // A data record the tool rejects with its hex check message.
    dir.Write("RVN_damaged.hex", ":0200000012345F\n:00000001FF\n");
    struct Row {
        std::vector<std::string> args;
        const char* says;
    };
    const Row rows[] = {
        {{"--kind", "1", image}, "File Type Error,Reimport File!"},
        {{"--kind", "2", "RVN_damaged.hex"}, "Hex File Check Error,Reimport File!"},
        {{"--kind", "2", "RVN_empty.hex"}, "The file holds no data"},
        {{"--kind", "2", "RVN_missing.hex"}, "RVN_missing.hex"},
        {{"--kind", "2", "/dev"}, "Cannot read the file \"/dev\""},
    };
    for (const Row& row : rows) {
        // args[2] is the file in every row, so the failure message names the case.
        EXPECT_EQ(Flash(row.args), 3) << row.args[2] << ": " << Err();
        EXPECT_TRUE(Has(Err(), row.says)) << Err();
        // A refused image stops the run before any table row or event is printed.
        EXPECT_EQ(Out(), "") << row.args[2];
    }
    StopSimulators();
    // Across all five refusals not a single frame reached the simulator.
    EXPECT_EQ(products[0].status.Count("frames_ok"), 0);
}

struct UsageRow {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Status 0 marks a help row, whose text is checked on standard output instead.
    const char* says;  // on standard error, or for --help on standard output
};

// Test names stay the row's name, not the bytes of the row.
void PrintTo(const UsageRow& row, std::ostream* out) { *out << row.name; }

class FlashUsageTest : public ::testing::TestWithParam<UsageRow> {
  protected:
    // The test reads flash.out and flash.err from here.
    TempDir dir;
};

TEST_P(FlashUsageTest, NamesTheWrongArgumentWithoutTheWholeUsage) {
    const UsageRow& row = GetParam();
    FlashProcess flash(row.args);
    // ASSERT, so a wrong exit status stops the test before it checks the output.
    ASSERT_EQ(flash.Wait(10s), row.status) << dir.Read("flash.err");
    const std::string out = dir.Read("flash.out");
    const std::string err = dir.Read("flash.err");
    if (row.status == 0) {
        EXPECT_TRUE(Has(out, row.says)) << out;
        EXPECT_TRUE(Has(out, "--port COM7 --port COM8")) << "a two-port example";
        EXPECT_EQ(err, "");
    } else {
        EXPECT_TRUE(Has(err, row.says)) << err;
        EXPECT_FALSE(Has(err, "exit status")) << "the whole usage text: " << err;
        // Exactly two lines: the fault, then the one-line usage, never the full usage text.
        ASSERT_EQ(Lines(err).size(), 2u) << "the fault and the usage line: " << err;
        EXPECT_TRUE(Lines(err)[1].starts_with("usage: qxr-flash flash --kind N")) << err;
        EXPECT_EQ(out, "");
    }
}

// Each row becomes its own test, named by its name field through the lambda below.
INSTANTIATE_TEST_SUITE_P(
    Table, FlashUsageTest,
    ::testing::Values(
        UsageRow{"KindOutOfRange", {"--kind", "9", "RVN.hex"}, 2, "--kind must be 1 to 5"},
        UsageRow{"KindMissing", {"RVN.hex"}, 2, "--kind is required"},
        UsageRow{"UnknownOption", {"--kind", "2", "--fast", "RVN.hex"}, 2, "unknown option --fast"},
        UsageRow{"BadMode", {"--kind", "2", "--mode", "x", "RVN.hex"}, 2, "--mode must be passive or online"},
        UsageRow{"NegativePause",
                 {"--kind", "2", "--command-pause", "-1", "RVN.hex"},
                 2,
                 "--command-pause must be a number of milliseconds"},
        UsageRow{"NoImage", {"--kind", "2", "--port", "COM7"}, 2, "no image given"},
        UsageRow{"Help", {"--help"}, 0, "exit status"},
        UsageRow{"HelpAfterWrongArguments", {"--kind", "9", "-h"}, 0, "--trace FILE"}),
    [](const auto& info) { return std::string(info.param.name); });

// --help placed after a file argument still wins, for each of the four commands.
TEST(FlashHelpTest, HelpAfterAnyCommandIsThatCommandsHelpWithExitZero) {
    TempDir dir;
    for (const std::string command : {"convert", "check", "flash", "log"}) {
        // The command goes in as the tool's first argument, ahead of x.hex and --help.
        FlashProcess tool({"x.hex", "--help"}, command);
        EXPECT_EQ(tool.Wait(10s), 0) << command << ": " << dir.Read("flash.err");
        EXPECT_TRUE(Has(dir.Read("flash.out"), "usage: qxr-flash " + command)) << dir.Read("flash.out");
        EXPECT_EQ(dir.Read("flash.err"), "") << command;
    }
}

}  // namespace
}  // namespace qxr::test
