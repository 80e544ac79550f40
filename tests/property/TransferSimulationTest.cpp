// The update on random schedules: the engine, the simulated product and a faulty line on virtual
// time. Whatever the line does, a run ends complete with the product holding exactly the image,
// or failed with its cause named, within the time its waits allow and without sending a packet
// more often than its attempts and the line's own faults explain. A frame the line forges into an
// intact one is a limit of the protocol: such schedules are tagged apart, not failed.
// The number of schedules comes from RC_PARAMS (max_success), set per build in CMakeLists.txt.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <filesystem>

#include "TransferRun.h"
#include "sim/DevSimArgs.h"
#include "sim/LineRelay.h"

namespace qxr::simulation {
namespace {

// Where a counterexample's HEX image goes, so its replay lines can be run as printed.
std::filesystem::path ReplayFolder() {
    if (const char* folder = std::getenv("QXR_SIM_REPLAY_DIR")) return folder;
    return std::filesystem::temp_directory_path() / "qxr-sim-replay";
}

RC_GTEST_PROP(TransferSimulation, EveryScheduleEndsCompleteAndWholeOrFailedWithItsCause, ()) {
    const Schedule schedule = *GenSchedule();
    const Verdict verdict = RunSchedule(schedule);
    RC_TAG(VerdictName(verdict.kind));
    if (verdict.kind == VerdictKind::Counterexample) RC_FAIL(Report(schedule, verdict, ReplayFolder()));
}

// A schedule is exactly what its replay lines tell the real programs: read back by qxr-linerelay's
// and qxr-devsim's own parsers, they give the line and the product the simulation ran. Checked on
// schedules of its own, fewer than the property above runs.
TEST(TransferSimulation, TheReplayLinesGiveTheRealProgramsTheSameSchedule) {
    constexpr int kSchedules = 1000;
    for (int i = 0; i < kSchedules && !HasFailure(); ++i) {
        const Schedule schedule = GenSchedule()(rc::Random(static_cast<uint64_t>(i) + 1), i % 101).value();
        SCOPED_TRACE(Summary(schedule));
        const ReplayCommands replay = ReplayArgs(schedule, "image.hex");
        const sim::LineRelayOptions relay =
            sim::ParseLineRelayArgs(std::vector<std::string>(replay.relay.begin() + 1, replay.relay.end()));
        const sim::FaultyLinePortOptions line = LineOptions(schedule);
        EXPECT_EQ(relay.seed, line.seed);
        EXPECT_EQ(relay.unpaced, !line.paced);
        for (const auto& [parsed, simulated] :
             {std::pair{&relay.toDevice, &line.toDevice}, {&relay.toProgram, &line.toProgram}}) {
            EXPECT_EQ(parsed->bitErrorRate, simulated->bitErrorRate);
            EXPECT_EQ(parsed->dropRate, simulated->dropRate);
            EXPECT_EQ(parsed->doubleRate, simulated->doubleRate);
            EXPECT_EQ(parsed->strayRate, simulated->strayRate);
            EXPECT_EQ(parsed->stallRate, simulated->stallRate);
            if (simulated->stallRate > 0) EXPECT_EQ(parsed->stallMs, simulated->stallMs);
            EXPECT_EQ(parsed->changeFrame, simulated->changeFrame);
            if (simulated->changeFrame != 0) EXPECT_EQ(parsed->changeCode, simulated->changeCode);
            EXPECT_EQ(parsed->holdMs, simulated->holdMs);
            EXPECT_EQ(parsed->splitMs, simulated->splitMs);
            EXPECT_EQ(parsed->damageFrames, simulated->damageFrames);
            EXPECT_EQ(parsed->dropFrames, simulated->dropFrames);
            EXPECT_EQ(parsed->doubleFrames, simulated->doubleFrames);
        }
        const sim::DevSimConfig devsim =
            sim::ParseDevSimArgs(std::vector<std::string>(replay.devsim.begin() + 1, replay.devsim.end()));
        const sim::SimOptions product = ProductOptions(schedule);
        EXPECT_EQ(devsim.sim.busyMs, product.busyMs);
        EXPECT_EQ(devsim.sim.badFrameReply, product.badFrameReply);
        ASSERT_EQ(devsim.sim.errorReplies.size(), product.errorReplies.size());
        for (size_t k = 0; k < product.errorReplies.size(); ++k) {
            EXPECT_EQ(devsim.sim.errorReplies[k].code, product.errorReplies[k].code);
            EXPECT_EQ(devsim.sim.errorReplies[k].command, product.errorReplies[k].command);
            EXPECT_EQ(devsim.sim.errorReplies[k].packet, product.errorReplies[k].packet);
        }
        EXPECT_EQ(devsim.pty.lineRate == 0, schedule.portIgnoresRate);
    }
}

// The harness itself: on a clean line every kind updates completely, each packet once, within the
// time the packets need; a refused packet fails naming the device's error; a product that never
// answers fails the link. So a counterexample above is the engine's, not the rig's.
TEST(TransferSimulation, TheRigUpdatesOnACleanLineAndNamesPlainFailures) {
    struct Case {
        const char* name;
        Schedule schedule;
        VerdictKind kind;
        OutcomeCode code;
    };
    Schedule clean;
    clean.packets = 3;
    clean.lastPacketBytes = 500;
    Schedule unpaced = clean;
    unpaced.portIgnoresRate = true;
    unpaced.replyTiming = false;
    Schedule refused = clean;
    refused.refusals = {{4, 2}};
    Schedule silent = clean;
    silent.events = {{AimedFault::Kind::DropFrame, false, 1, 0}};
    Schedule busy = clean;
    busy.busyMs = 200;
    const Case cases[] = {
        {"clean", clean, VerdictKind::CompleteRight, OutcomeCode::Complete},
        {"a port that ignores the rate, reply timing off", unpaced, VerdictKind::CompleteRight, OutcomeCode::Complete},
        {"a refused packet", refused, VerdictKind::FailedWithCause, OutcomeCode::DeviceError},
        {"the first link lost", silent, VerdictKind::FailedWithCause, OutcomeCode::LinkFailed},
        {"a product busy for 200 ms after each packet", busy, VerdictKind::CompleteRight, OutcomeCode::Complete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Verdict verdict = RunSchedule(c.schedule);
        EXPECT_EQ(VerdictName(verdict.kind), std::string(VerdictName(c.kind))) << verdict.property;
        EXPECT_EQ(verdict.outcome.code, c.code) << DescribeOutcome(verdict.outcome);
        if (c.code == OutcomeCode::Complete && c.schedule.busyMs == 0) EXPECT_EQ(verdict.maxSends, 1);
    }
}

}  // namespace
}  // namespace qxr::simulation
