// Closing the window while an update runs: the user is asked, No goes on, Yes stops at once.
#include <QTimer>

#include "E2eFixture.h"
#include "FlatImage.h"

namespace qxr::test {
namespace {

constexpr char kExample[] = "RVN_demo.hex";  // five packets
constexpr char kCloseQuestion[] =
    "An update is running. Stop it and close? The product will then need a new update.";

class E2eCloseTest : public E2eTest {
  protected:
    // RVN in the passive mode with its example imported; the simulator leaves packet 2 unanswered
    // once, so the run sits in a 5 s wait when the close comes.
    void Prepare() {
        ASSERT_NO_FATAL_FAILURE(StartRvnPassive({"--drop-packet", "2:1"}));
        QTimer::singleShot(1000, form.get(), [this] {
            closeAccepted = form->close();
            closedAt = Clock::now();
        });
    }

    bool closeAccepted = false;
    Clock::time_point closedAt;
};

TEST_F(E2eCloseTest, YesStopsTheRunAtOnceClosesThePortAndWritesTheConfig) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    prompts.answers.push_back(PromptAnswer::Yes);
    form->UpdateClick();
    const auto returned = Clock::now();

    EXPECT_TRUE(closeAccepted);
    EXPECT_LT(returned - closedAt, 1s);
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{kCloseQuestion,
                                                       "Update Failed!\nStopped at packet 2 of 5 for the window's "
                                                       "close: the product needs a new update."}));
    EXPECT_FALSE(com->IsOpen());
    EXPECT_NE(dir.Read("config.ini").find("version="), std::string::npos);  // written as at any close

    ASSERT_EQ(sim->Stop(5s), 0);
    const SimStatus ended(dir.Read("status.txt"));
    EXPECT_EQ(ended.Count("packet_frames"), 2);  // packet 1, and packet 2 whose answer was held back
    EXPECT_EQ(ended.Count("finish_seen"), 0);
    EXPECT_EQ(ended.Count("end_seen"), 0);
}

TEST_F(E2eCloseTest, NoKeepsTheRunGoingToItsEnd) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    prompts.answers.push_back(PromptAnswer::No);
    form->UpdateClick();

    EXPECT_FALSE(closeAccepted);
    const std::string expected = FlatImageOfHex(ExamplePath(kExample));
    // The dropped answer stays owed, so packets 3 to 5 go once more each: the line is called unfit.
    EXPECT_EQ(prompts.shown,
              (std::vector<std::string>{kCloseQuestion, "Update Complete,Amount of Code: " +
                                                            std::to_string(expected.size()) +
                                                            "\n4 packets went again: more than a fit line needs (1 "
                                                            "in 1000). Check the cable and the baud rate."}));
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(dir.Read("received.bin"), expected);
}

TEST_F(E2eCloseTest, AnIdleWindowClosesWithoutAQuestion) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_FALSE(com->IsOpen());
}

}  // namespace
}  // namespace qxr::test
