// qxr-flash station as the bench uses it, against qxr-devsim products that are put down, fail, stay
// and are pulled with their port: the port's device vanishing at each moment and coming back, a
// product that fails and stays, the signals that end a station, and the records it leaves.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QSysInfo>
#include <algorithm>
#include <functional>
#include <map>

#include "FlashCliFixture.h"
#include "FlatImage.h"
#include "cli/CliCommand.h"
#include "record/UpdateRecord.h"

namespace qxr::test {
namespace {

namespace fs = std::filesystem;
using cli::kExitCancelled;
using cli::kExitFailed;
using cli::kExitOk;

// A product on a port whose device can be pulled and plugged in again: config.ini maps COM7 to a
// link in the test's folder, which leads to the current simulator's pseudo-terminal. Pulling it
// ends the simulator (its far end closes, as an unplugged adapter's does) and removes the link;
// plugging it starts a new simulator and points the link at it.
class StationTest : public FlashCommandTest {
  protected:
    StationTest() { dir.Write("config.ini", "[devices]\nCOM7=" + Link().string() + "\n"); }

    fs::path Link() const { return dir.Path() / "ttyCOM7"; }

    void Plug(const std::vector<std::string>& options = {}) {
        ++m_plugs;
        std::vector<std::string> args = {
            "--port-name", "COM7", "--status",
            (dir.Path() / ("COM7-" + std::to_string(m_plugs) + ".status")).string()};
        args.insert(args.end(), options.begin(), options.end());
        m_sim = std::make_unique<DevSimProcess>(args);
        ASSERT_TRUE(m_sim->Running());
        ASSERT_FALSE(m_sim->slavePath.empty());
        fs::create_symlink(m_sim->slavePath, Link());
    }

    // The simulator's counters as it ended.
    SimStatus Pull() {
        std::error_code ec;
        fs::remove(Link(), ec);
        if (!m_sim) return {};
        m_sim->Stop(5s);
        m_sim.reset();
        return SimStatus(dir.Read("COM7-" + std::to_string(m_plugs) + ".status"));
    }

    std::vector<std::string> Station(std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {"--kind",    "2",       "--port",     "COM7",
                                         "--station", "bench-3", "--operator", "li"};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(image);
        return args;
    }

    // The lines of standard output that judge a unit.
    std::vector<std::string> UnitLines() const {
        std::vector<std::string> units;
        for (const std::string& line : Lines(Out()))
            if (Has(line, "  unit ")) units.push_back(line);
        return units;
    }

    std::unique_ptr<DevSimProcess> m_sim;
    int m_plugs = 0;
};

// The moments a device can vanish at, each with what the port must have shown just before.
struct VanishCase {
    const char* name;
    std::vector<std::string> product;  // the simulator's options, for both products
    const char* before;                // standard error holds this when the device is pulled...
    const char* then;                  // ...and this after it, when given...
    std::chrono::milliseconds after;   // ...and it is pulled this long after that
    const char* verdict;               // each unit's verdict on standard output
};

class VanishTest : public StationTest, public ::testing::WithParamInterface<VanishCase> {};

TEST_P(VanishTest, ThePortIsWaitedForAndOpenedAgainWhenItsDeviceComesBack) {
    const VanishCase& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Plug(row.product));
    FlashProcess station(Station(), "station");
    ASSERT_TRUE(AwaitErr(row.before)) << Err();
    if (*row.then != '\0') {
        ASSERT_TRUE(AwaitText(
            [&] {
                const std::string err = Err();
                return err.substr(err.find(row.before));
            },
            row.then, 15s))
            << Err();
    }
    std::this_thread::sleep_for(row.after);
    Pull();
    ASSERT_TRUE(AwaitErr("COM7: waiting for COM7 to come back", 15s)) << Err();
    std::this_thread::sleep_for(1500ms);  // away for a while: no opening succeeds meanwhile
    ASSERT_NO_FATAL_FAILURE(Plug(row.product));
    ASSERT_TRUE(AwaitOut("COM7  unit 2  " + std::string(row.verdict), 30s)) << Out() << Err();
    station.Signal(SIGINT);
    EXPECT_GE(station.Wait(10s), 0) << Err();
    const SimStatus second = Pull();
    EXPECT_EQ(second.Count("port_opens"), 1) << "the second device was opened once, when it came";
    EXPECT_EQ(UnitLines().size(), 2u) << Out();
    EXPECT_EQ(Records().records.size(), 2u);
}

const VanishCase kVanishCases[] = {
    // A passed product stays on the bench; its port is pulled while the line says to remove it.
    {"AfterPassAtOnce", {}, "COM7: PASS unit 1: remove the product", "", 0ms, "PASS"},
    {"AfterPassBetweenPresenceChecks", {}, "COM7: PASS unit 1: remove the product", "", 1700ms, "PASS"},
    {"AfterFail",
     {"--error-reply", "3:data:2"},
     "COM7: FAIL unit 1 (device error 3 at packet 2 of 5): put it aside",
     "",
     1200ms,
     "FAIL"},
    // The product left after its end command; the port goes while the station waits for the next.
    {"WhileWaitingForAProduct",
     {"--swap-after", "60000"},
     "COM7: PASS unit 1",
     "COM7: waiting for a product",
     1500ms,
     "PASS"},
};

INSTANTIATE_TEST_SUITE_P(Moments, VanishTest, ::testing::ValuesIn(kVanishCases),
                         [](const ::testing::TestParamInfo<VanishCase>& info) { return info.param.name; });

TEST_F(StationTest, APortMissingAtTheStartIsWaitedForAndUsedOnceItIsPluggedIn) {
    FlashProcess station(Station(), "station");
    ASSERT_TRUE(AwaitErr("COM7: waiting for COM7 to come back", 15s)) << Err();
    EXPECT_TRUE(Has(Err(), "qxr-flash: COM7 (" + Link().string() + "): ")) << Err();
    EXPECT_TRUE(Has(Err(), "; the ports here: ")) << Err();
    std::this_thread::sleep_for(2s);
    ASSERT_NO_FATAL_FAILURE(Plug());
    ASSERT_TRUE(AwaitOut("COM7  unit 1  PASS", 30s)) << Out() << Err();
    station.Signal(SIGINT);
    EXPECT_EQ(station.Wait(10s), 0) << Err();
    EXPECT_TRUE(Has(Out(), "COM7       1       0")) << Out();
    const SimStatus status = Pull();
    EXPECT_EQ(status.Count("end_seen"), 1);
}

TEST_F(StationTest, AProductThatRefusesTheSecondLinkAndStaysIsOneFailedUnit) {
    ASSERT_NO_FATAL_FAILURE(Plug({"--error-reply", "3:second-link"}));
    FlashProcess station(Station(), "station");
    ASSERT_TRUE(AwaitOut("COM7  unit 1  FAIL")) << Out() << Err();
    // It stays on the bench, answering every first link with a refusal of the second.
    std::this_thread::sleep_for(8s);
    station.Signal(SIGINT);
    EXPECT_EQ(station.Wait(10s), kExitFailed) << Err();
    const SimStatus status = Pull();
    ASSERT_EQ(UnitLines().size(), 1u) << Out();
    EXPECT_TRUE(Has(UnitLines()[0], "FAIL  link failed: no acknowledgement of the second link")) << Out();
    EXPECT_TRUE(Has(Out(), "COM7       0       1")) << Out();
    ASSERT_EQ(Records().records.size(), 1u);
    EXPECT_FALSE(Records().records[0].complete);
    // Asked whether it is still there about once a second, not hundreds of times.
    EXPECT_GE(status.Count("first_links"), 5);
    EXPECT_LE(status.Count("first_links"), 14);
    EXPECT_LE(Lines(Err()).size(), 20u) << Err();
}

TEST_F(StationTest, AProductThatFailsAtAPacketAndStaysIsOneUnit) {
    // A device error at packet 2, and the product stays on the bench: asked again and again, it is
    // still the one unit.
    ASSERT_NO_FATAL_FAILURE(Plug({"--error-reply", "3:data:2"}));
    FlashProcess station(Station(), "station");
    ASSERT_TRUE(AwaitOut("COM7  unit 1  FAIL")) << Out() << Err();
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(UnitLines().size(), 1u) << "still the same product: " << Out();
    station.Signal(SIGINT);
    EXPECT_EQ(station.Wait(10s), kExitFailed) << Err();
    EXPECT_TRUE(Has(Err(), "COM7: FAIL unit 1 (device error 3 at packet 2 of 5): put it aside")) << Err();
}

// A fixture at fault: product after product fails. After the third in a row the port stops and,
// being the station's only port, the station ends and says why.
TEST_F(StationTest, AFixtureThatFailsThreeUnitsInARowIsStopped) {
    const std::vector<std::string> refusing = {"--error-reply", "3:data:2"};
    ASSERT_NO_FATAL_FAILURE(Plug(refusing));
    FlashProcess station(Station({"--max-fails", "3"}), "station");
    for (int unit = 1; unit <= 3; ++unit) {
        ASSERT_TRUE(AwaitOut("COM7  unit " + std::to_string(unit) + "  FAIL")) << Out() << Err();
        if (unit < 3) {
            Pull();
            ASSERT_NO_FATAL_FAILURE(Plug(refusing));
        }
    }
    EXPECT_EQ(station.Wait(20s), cli::kExitPortStopped) << Out() << Err();
    EXPECT_TRUE(Has(Err(), "COM7 stopped: 3 failures in a row: check the fixture")) << Err();
    EXPECT_EQ(UnitLines().size(), 3u) << Out();
}

// How a station ends: the signal, the moment, and what the summary then says.
struct EndCase {
    const char* name;
    int signal;
    bool midUnit;  // the signal comes while a unit is being updated
    bool json;
    int exit;
};

class StationEndTest : public StationTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(StationEndTest, EndsLikeCtrlCWithItsSummaryAndACutUnitIsCancelled) {
    const EndCase& row = GetParam();
    // Slow replies, so a unit is long enough to be cut; the product leaves after its end command.
    ASSERT_NO_FATAL_FAILURE(Plug({"--delay", "400", "--swap-after", "60000"}));
    FlashProcess station(Station(row.json ? std::vector<std::string>{"--json"} : std::vector<std::string>{}),
                         "station");
    const std::string cue = row.midUnit ? (row.json ? "\"event\":\"progress\"" : "COM7: 22%")
                                        : (row.json ? "\"event\":\"unit\"" : "COM7  unit 1  PASS");
    ASSERT_TRUE(AwaitText([this] { return Out() + Err(); }, cue, 40s)) << Out() << Err();
    station.Signal(row.signal);
    EXPECT_EQ(station.Wait(15s), row.exit) << Err();
    const UpdateLog log = Records();
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].cancelled, row.midUnit);
    if (row.json) {
        std::map<std::string, QJsonObject> last;
        for (const QJsonObject& event : JsonEvents(Out()))
            last[event["event"].toString().toStdString()] = event;
        ASSERT_TRUE(last.count("summary")) << Out();
        EXPECT_EQ(last["summary"]["passed"].toInt(), row.midUnit ? 0 : 1);
        EXPECT_EQ(last["summary"]["failed"].toInt(), 0);
        EXPECT_EQ(last["summary"]["cancelled"].toInt(), row.midUnit ? 1 : 0);
        EXPECT_EQ(last["unit"]["result"].toString(), row.midUnit ? "cancelled" : "pass");
        EXPECT_EQ(last["end"]["exit"].toInt(), row.exit);
        return;
    }
    const std::vector<std::string> out = Lines(Out());
    ASSERT_EQ(out.size(), 3u) << Out();
    if (row.midUnit) {
        EXPECT_TRUE(Has(out[0], "  COM7  unit 1  CANCELLED")) << out[0];
        EXPECT_EQ(out[1], "port  passed  failed  cancelled");
        EXPECT_EQ(out[2], "COM7       0       0          1");
    } else {
        EXPECT_EQ(out[1], "port  passed  failed");
        EXPECT_EQ(out[2], "COM7       1       0");
    }
}

const EndCase kEndCases[] = {
    {"CtrlCMidUnit", SIGINT, true, false, kExitCancelled},
    {"SigtermMidUnit", SIGTERM, true, false, kExitCancelled},
    {"SighupMidUnitAsJson", SIGHUP, true, true, kExitCancelled},
    {"SigtermBetweenUnits", SIGTERM, false, false, kExitOk},
    {"SighupBetweenUnitsAsJson", SIGHUP, false, true, kExitOk},
};

INSTANTIATE_TEST_SUITE_P(Signals, StationEndTest, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST_F(StationTest, UnitsGoOnAcrossRunsAndRecordsNameTheHostAndTheLogin) {
    const EnvironmentValue login("LOGNAME", "li-test");
    ASSERT_NO_FATAL_FAILURE(Plug({"--swap-after", "60000"}));
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // Neither --station nor --operator: the host's and the login's names.
        FlashProcess station({"--kind", "2", "--port", "COM7", image}, "station");
        ASSERT_TRUE(AwaitOut("COM7  unit " + std::to_string(run) + "  PASS", 30s)) << Out() << Err();
        station.Signal(SIGINT);
        EXPECT_EQ(station.Wait(10s), 0) << Err();
        Pull();
        if (run == 1) {
            ASSERT_NO_FATAL_FAILURE(Plug({"--swap-after", "60000"}));
        }
    }
    // Another station's units are its own.
    ASSERT_NO_FATAL_FAILURE(Plug({"--swap-after", "60000"}));
    FlashProcess other(Station(), "station");
    ASSERT_TRUE(AwaitOut("COM7  unit 1  PASS", 30s)) << Out() << Err();
    other.Signal(SIGINT);
    EXPECT_EQ(other.Wait(10s), 0) << Err();

    const UpdateLog log = Records();
    ASSERT_EQ(log.records.size(), 3u);
    const std::string host = QSysInfo::machineHostName().toStdString();
    ASSERT_FALSE(host.empty());
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(log.records[i].unit, static_cast<int>(i) + 1);
        EXPECT_EQ(log.records[i].station, host);
        EXPECT_EQ(log.records[i].operatorName, "li-test");
    }
    EXPECT_EQ(log.records[2].unit, 1);
    EXPECT_EQ(log.records[2].station, "bench-3");

    // The log shows them, with the station's columns.
    const ToolRun shown = RunTool("XDG_DATA_HOME=" + ShellQuote((dir.Path() / "data").string()) + " " +
                                      ShellQuote((BinDir() / "qxr-flash").string()) + " log",
                                  {}, dir.Path() / "log.err");
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const std::vector<std::string> rows = Lines(shown.out);
    ASSERT_EQ(rows.size(), 4u) << shown.out;
    EXPECT_TRUE(Has(rows[0], "station")) << rows[0];
    EXPECT_TRUE(Has(rows[0], "operator")) << rows[0];
    EXPECT_TRUE(Has(rows[0], "unit")) << rows[0];
    const size_t hostAt = rows[2].find("  " + host + " ");
    ASSERT_NE(hostAt, std::string::npos) << rows[2];
    EXPECT_NE(rows[2].find("  li-test  ", hostAt), std::string::npos) << rows[2];
    EXPECT_TRUE(Has(rows[3], "bench-3")) << rows[3];
}

}  // namespace
}  // namespace qxr::test
