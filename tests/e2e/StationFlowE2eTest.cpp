// qxr-flash station's flow across units: a count of passed units that ends it, a port that gives
// up after failures in a row, a command after each unit, and one more try for a fault on the line.
#include <gtest/gtest.h>

#include <algorithm>

#include "FlashCliFixture.h"
#include "FlatImage.h"
#include "cli/CliCommand.h"
#include "record/UpdateRecord.h"

namespace qxr::test {
namespace {

namespace fs = std::filesystem;

class StationFlowTest : public FlashCommandTest {
  protected:
    std::vector<std::string> Station(const std::vector<std::string>& ports, std::vector<std::string> more) const {
        std::vector<std::string> args = {"--kind", "2", "--station", "bench-3", "--operator", "li"};
        for (const std::string& port : ports) args.insert(args.end(), {"--port", port});
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(image);
        return args;
    }

    size_t CountOf(const std::string& text, const std::string& part) const {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }
};

// A stream of products on each port: each leaves after its end command, and the next comes once
// the station has seen it gone.
const std::vector<std::string> kProductStream = {"--swap-after", "3500"};

TEST_F(StationFlowTest, CountEndsTheStationOfThreePortsOnceEnoughUnitsPassed) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", kProductStream}, {"COM8", kProductStream}, {"COM9", kProductStream}}));
    FlashProcess station(Station({"COM7", "COM8", "COM9"}, {"--count", "6"}), "station");
    EXPECT_EQ(station.Wait(90s), cli::kExitOk) << Out() << Err();
    const size_t passed = CountOf(Out(), " PASS");
    // Ports in the middle of a unit at the sixth pass finish it: at most one more a port.
    EXPECT_GE(passed, 6u) << Out();
    EXPECT_LE(passed, 8u) << Out();
    EXPECT_TRUE(Has(Err(), "6 of 6 passed")) << Err();
    EXPECT_FALSE(Has(Out(), "CANCELLED")) << "no unit is cut short: " << Out();
    const UpdateLog log = Records();
    EXPECT_EQ(log.records.size(), passed);
    EXPECT_TRUE(std::all_of(log.records.begin(), log.records.end(), [](const UpdateRecord& r) { return r.complete; }));
}

TEST_F(StationFlowTest, AUnitSwappedInWithinHalfASecondIsTakenForTheNextUnitAndUpdated) {
    // The product leaves after its end command and the next one answers 500 ms later: far within
    // the silence that tells a product gone. Its version and update time tell it apart.
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {"--swap-after", "500", "--image-out",
                                               (dir.Path() / "COM7-%n.bin").string()}}}));
    FlashProcess station(Station({"COM7"}, {"--count", "2"}), "station");
    EXPECT_EQ(station.Wait(40s), cli::kExitOk) << Out() << Err();
    EXPECT_TRUE(Has(Out(), "COM7  unit 1  PASS")) << Out();
    EXPECT_TRUE(Has(Out(), "COM7  unit 2  PASS")) << Out();
    const UpdateLog log = Records();
    ASSERT_EQ(log.records.size(), 2u);
    // The start names what runs and where its records go.
    EXPECT_TRUE(Has(Err(), "qxr-flash: station bench-3, operator li: version ")) << Err();
    EXPECT_TRUE(Has(Err(), ", image " + log.records[0].imageSha256.substr(0, 8) + " (SHA-256), records " +
                               (dir.Path() / "data" / "qxr-update" / "updates.log").string()))
        << Err();
    StopSimulators();
    EXPECT_EQ(products[0].status.Count("end_seen"), 2) << "two products, each updated once";
    // Each product holds the whole image.
    EXPECT_FALSE(dir.Read("COM7-1.bin").empty());
    EXPECT_EQ(dir.Read("COM7-1.bin"), dir.Read("COM7-2.bin"));
}

TEST_F(StationFlowTest, OnResultRunsAfterEachUnitWithThePortUnitAndResult) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", kProductStream}, {"COM8", {"--error-reply", "3:data:2"}}}));
    const std::string command = "echo ok > \"$QXR_PORT-$QXR_UNIT-$QXR_RESULT\"";
    FlashProcess station(Station({"COM7", "COM8"}, {"--count", "2", "--on-result", command}), "station");
    EXPECT_EQ(station.Wait(60s), cli::kExitFailed) << Out() << Err();
    EXPECT_TRUE(fs::exists(dir.Path() / "COM7-1-PASS")) << Out();
    EXPECT_TRUE(fs::exists(dir.Path() / "COM7-2-PASS")) << Out();
    EXPECT_TRUE(fs::exists(dir.Path() / "COM8-1-FAIL")) << Out();
}

TEST_F(StationFlowTest, AFailingResultCommandIsShownAndTheStationGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", kProductStream}}));
    FlashProcess station(Station({"COM7"}, {"--count", "2", "--on-result", "echo printer offline; exit 3"}),
                         "station");
    EXPECT_EQ(station.Wait(60s), cli::kExitOk) << Out() << Err();
    EXPECT_EQ(CountOf(Err(), "after-unit command failed with exit code 3: printer offline"), 2u) << Err();
}

TEST_F(StationFlowTest, RetryUnitPassesAUnitWhoseFirstTryLostItsLink) {
    // Packet 1's first four sends go unanswered: the first try fails, the second goes through.
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {"--drop-packet", "1:4", "--swap-after", "60000"}}}));
    FlashProcess station(Station({"COM7"}, {"--retry-unit", "1", "--count", "1"}), "station");
    EXPECT_EQ(station.Wait(90s), cli::kExitOk) << Out() << Err();
    EXPECT_TRUE(Has(Out(), "COM7  unit 1  PASS")) << Out();
    const UpdateLog log = Records();
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_FALSE(log.records[0].complete);
    EXPECT_EQ(log.records[0].attempt, 1);
    EXPECT_TRUE(log.records[1].complete);
    EXPECT_EQ(log.records[1].attempt, 2);
    EXPECT_EQ(log.records[0].unit, 1);
    EXPECT_EQ(log.records[1].unit, 1) << "the same unit, tried again";
}

TEST_F(StationFlowTest, ARefusalIsNeverTriedAgainAndItsPortStopsWhileTheOtherGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {"--error-reply", "3:data:2"}}, {"COM8", kProductStream}}));
    FlashProcess station(Station({"COM7", "COM8"}, {"--retry-unit", "1", "--max-fails", "1", "--count", "2"}),
                         "station");
    EXPECT_EQ(station.Wait(60s), cli::kExitPortStopped) << Out() << Err();
    EXPECT_TRUE(Has(Err(), "qxr-flash: COM7 stopped: 1 failure in a row: check the fixture")) << Err();
    EXPECT_TRUE(Has(Out(), "COM8  unit 2  PASS")) << "the other port went on: " << Out();
    const UpdateLog log = Records();
    const auto com7 = std::count_if(log.records.begin(), log.records.end(),
                                    [](const UpdateRecord& r) { return r.port == "COM7"; });
    EXPECT_EQ(com7, 1) << "one try only";
}

}  // namespace
}  // namespace qxr::test
