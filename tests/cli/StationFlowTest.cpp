// The station's shared count, a port's run of failures, and which failures earn a unit a try again.
#include <gtest/gtest.h>

#include <vector>

#include "cli/StationFlow.h"

namespace qxr::cli {
namespace {

// With a limit of 3, Judge(false) adds a failure and Judge(true) sets the run back to 0. Judge
// returns true only on the call whose failure brings the run to the limit. Trace: two failures
// make 2, the pass resets to 0, and the third of the next three failures makes 3 and returns true.
TEST(FailureRunTest, StopsAtTheLimitOfFailuresInARowAndAPassStartsOver) {
    FailureRun run(3);
    EXPECT_FALSE(run.Judge(false));
    EXPECT_FALSE(run.Judge(false));
    EXPECT_FALSE(run.Judge(true)) << "a pass between";
    EXPECT_EQ(run.InARow(), 0);
    EXPECT_FALSE(run.Judge(false));
    EXPECT_FALSE(run.Judge(false));
    EXPECT_TRUE(run.Judge(false));
    EXPECT_EQ(run.InARow(), 3);
}

// One expected string says "1 failure" and the other "3 failures", so the count chooses between
// singular and plural.
TEST(FailureRunTest, SaysHowManyFailedInARow) {
    EXPECT_EQ(FailureRunText(3), "3 failures in a row: check the fixture");
    EXPECT_EQ(FailureRunText(1), "1 failure in a row: check the fixture");
}

// A limit of nullopt means no count of failures in a row ever makes Judge return true; 100 in a
// row are tried here.
TEST(FailureRunTest, WithoutALimitNeverStops) {
    FailureRun run(std::nullopt);
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(run.Judge(false));
}

// Three ports, each recording when it was told to stop.
class StationQuotaTest : public ::testing::Test {
  protected:
    // Each port's callback counts into its own slot of stops, so a test can tell which ports were
    // told to stop and how often. The port is captured by value so that each lambda keeps its own
    // index.
    explicit StationQuotaTest() {
        for (size_t port = 0; port < stops.size(); ++port) quota.Attach(port, [this, port] { ++stops[port]; });
    }
    // The first argument is the number of passes to reach; 3 here, and nullopt in a later test
    // means no limit. The second matches the three ports the constructor attaches.
    StationQuota quota{3, 3};
    // Both members are set up in declaration order before the constructor body runs, so stops
    // already holds three zeros when Attach is called.
    std::vector<int> stops = std::vector<int>(3, 0);
};

// EndUnit returns the station's pass count. Trace: a pass on port 0 makes 1, a failure on port 1
// leaves 1, and port 2 begins and stays open. A pass on port 0 then makes 2, and a pass on port 1
// makes 3, which reaches the count. At that moment ports 0 and 1 are idle and each stops once,
// while busy port 2 gets no call.
TEST_F(StationQuotaTest, ReachingTheCountStopsTheWaitingPortsAndLetsAUnitInProgressFinish) {
    ASSERT_TRUE(quota.BeginUnit(0));
    EXPECT_EQ(quota.EndUnit(0, true), 1);
    ASSERT_TRUE(quota.BeginUnit(1));
    EXPECT_EQ(quota.EndUnit(1, false), 1) << "a failure does not count";
    ASSERT_TRUE(quota.BeginUnit(2));  // port 2 is in the middle of its unit...
    ASSERT_TRUE(quota.BeginUnit(0));
    EXPECT_EQ(quota.EndUnit(0, true), 2);
    ASSERT_TRUE(quota.BeginUnit(1));
    EXPECT_FALSE(quota.Reached());
    EXPECT_EQ(quota.EndUnit(1, true), 3);
    EXPECT_TRUE(quota.Reached());
    EXPECT_EQ(stops, (std::vector<int>{1, 1, 0})) << "...so it is not cut short";
    EXPECT_FALSE(quota.BeginUnit(0)) << "no new unit once the count is reached";
    // A unit already begun still counts when it ends, taking the total past the limit to 4, and it
    // triggers no further stop.
    EXPECT_EQ(quota.EndUnit(2, true), 4) << "the unit that was running still counts";
    EXPECT_EQ(stops, (std::vector<int>{1, 1, 0})) << "stopped once, when the count was reached";
}

// After Detach(2), reaching the count (three passes on port 0) stops only ports 0 and 1. Attaching
// port 2 once the count is reached runs its callback straight away.
TEST_F(StationQuotaTest, APortThatEndedIsNotStoppedAndOneThatComesLateStopsAtOnce) {
    quota.Detach(2);
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(quota.BeginUnit(0));
        quota.EndUnit(0, true);
    }
    EXPECT_EQ(stops, (std::vector<int>{1, 1, 0}));
    quota.Attach(2, [this] { ++stops[2]; });
    EXPECT_EQ(stops[2], 1);
}

// Without a count, 50 passes never set Reached or call a stop, yet Passed still counts every one
// of them.
TEST(StationQuotaWithoutCountTest, NeverEnds) {
    StationQuota quota(std::nullopt, 1);
    int stops = 0;
    quota.Attach(0, [&] { ++stops; });
    for (int pass = 0; pass < 50; ++pass) {
        ASSERT_TRUE(quota.BeginUnit(0));
        quota.EndUnit(0, true);
    }
    EXPECT_FALSE(quota.Reached());
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(quota.Passed(), 50);
}

// One row of the table: an outcome code and the answer IsLineFault must give for it.
struct LineFaultCase {
    OutcomeCode code;
    bool lineFault;
};

// Of the codes listed, only the two unacknowledged cases, OutOfStep and LinkFailed, are line
// faults. Refusals and errors from the device, trouble with the port, cancellation and Complete
// all are not.
TEST(IsLineFaultTest, OnlyFaultsOfTheLineEarnATryAgain) {
    const LineFaultCase cases[] = {
        {OutcomeCode::PacketNotAcknowledged, true},  // no answer
        {OutcomeCode::FinishNotAcknowledged, true},
        {OutcomeCode::OutOfStep, true},  // damaged or stray replies
        {OutcomeCode::LinkFailed, true},
        {OutcomeCode::DeviceError, false},  // the product said no
        {OutcomeCode::Refused, false},      // the image is not for it
        {OutcomeCode::VerifyFailed, false},
        {OutcomeCode::PortLost, false},  // the port went away
        {OutcomeCode::PortError, false},
        {OutcomeCode::Cancelled, false},
        {OutcomeCode::Complete, false},
    };
    for (const LineFaultCase& row : cases) {
        Outcome outcome;
        outcome.code = row.code;
        // The code is printed as a number so a failing row can be told apart.
        EXPECT_EQ(IsLineFault(outcome), row.lineFault) << static_cast<int>(row.code);
    }
}

}  // namespace
}  // namespace qxr::cli
