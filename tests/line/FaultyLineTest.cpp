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

}  // namespace
}  // namespace qxr::test
