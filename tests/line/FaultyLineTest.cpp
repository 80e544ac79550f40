// Every fault a real line shows, on fixed seeds and against both kinds of product (one that stays
// silent at a damaged frame, one that answers it with "Receive Check Error"): each update ends
// complete with the product holding exactly the packet file, or failed with its cause named, within
// the sum of its time-outs. Never complete with a wrong image.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "FaultyLineRun.h"
#include "TempDir.h"
#include "TestPaths.h"

namespace qxr::test {
namespace {

constexpr uint64_t kSeeds[] = {1, 2};

using LineCase = std::tuple<size_t, uint64_t, bool>;  // setting, seed, checking device

class FaultyLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(FaultyLineTest, EndsCompleteWithTheRightImageOrFailedWithItsCause) {
    const auto [index, seed, checkingDevice] = GetParam();
    const LineSetting& setting = LineSettings().at(index);
    TempDir dir;
    const LineRunResult run = RunOverFaultyLine(setting, seed, checkingDevice, dir.Path(), BinDir());
    EXPECT_TRUE(run.verdict == LineVerdict::CompleteRight || run.verdict == LineVerdict::FailedWithCause)
        << LineVerdictName(run.verdict) << " after " << run.seconds << " s, exit " << run.exitCode << "\n"
        << run.message;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyLineTest,
                         ::testing::Combine(::testing::Range<size_t>(0, LineSettings().size()),
                                            ::testing::ValuesIn(kSeeds), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             std::string name = LineSettings().at(std::get<0>(info.param)).name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name + "_seed" + std::to_string(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) ? "_checking" : "_silent");
                         });

// An acknowledgement reaches the program with a refusal's code under its own CHKSUM: checked, it is
// asked again and the run completes; unchecked, for a device that sends wrong checksums, it is
// taken for the refusal it reads as.
TEST(FaultyLineReplyCheck, TheCheckIsOnUnlessConfigIniOrTheCommandLineTurnsItOff) {
    struct Case {
        const char* name;
        std::vector<std::string> flashOptions;
        std::string comKeys;
        LineVerdict expected;
        const char* message;
    };
    const Case cases[] = {
        {"checked by default", {}, "", LineVerdict::CompleteRight, "complete"},
        {"--no-reply-check", {"--no-reply-check"}, "", LineVerdict::FailedWithCause, "device error 4"},
        {"[com] checkreplies=0", {}, "checkreplies=0\n", LineVerdict::FailedWithCause, "device error 4"},
    };
    const LineSetting ackReadAsRefusal{"ack-read-as-refusal", {"--change-reply", "3:4"}};
    for (const Case& c : cases) {
        TempDir dir;
        const LineRunResult run =
            RunOverFaultyLine(ackReadAsRefusal, 1, false, dir.Path(), BinDir(), c.flashOptions, c.comKeys);
        EXPECT_EQ(LineVerdictName(run.verdict), std::string(LineVerdictName(c.expected))) << c.name << "\n" << run.message;
        EXPECT_NE(run.message.find(c.message), std::string::npos) << c.name << "\n" << run.message;
    }
}

}  // namespace
}  // namespace qxr::test
