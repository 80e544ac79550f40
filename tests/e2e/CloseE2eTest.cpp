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
    // RVN in the passive mode with its example imported; the simulator leaves packet 2's first three
    // sends unanswered, so the run is still at packet 2 when the close comes after a second.
    void Prepare() {
        ASSERT_NO_FATAL_FAILURE(StartRvnPassive({"--drop-packet", "2:3"}));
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
    // Packet 1, and the sends of packet 2 so far: none after the close.
    EXPECT_GE(ended.Count("packet_frames"), 3);
    EXPECT_LE(ended.Count("packet_frames"), 5);
    EXPECT_EQ(ended.Count("finish_seen"), 0);
    EXPECT_EQ(ended.Count("end_seen"), 0);
}

TEST_F(E2eCloseTest, NoKeepsTheRunGoingToItsEnd) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    prompts.answers.push_back(PromptAnswer::No);
    form->UpdateClick();

    EXPECT_FALSE(closeAccepted);
    const std::string expected = FlatImageOfHex(ExamplePath(kExample));
    // Three sends the product never answered: the line is called unfit.
    EXPECT_EQ(prompts.shown,
              (std::vector<std::string>{kCloseQuestion, "Update Complete,Amount of Code: " +
                                                            std::to_string(expected.size()) +
                                                            "\n3 packets went again: more than a fit line needs (1 "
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
