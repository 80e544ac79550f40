// A device that loses acknowledgements or refuses a packet, met by the real port on real time.
#include "E2eFixture.h"
#include "FlatImage.h"

namespace qxr::test {
namespace {

constexpr char kExample[] = "RVN_demo.hex";  // five packets

class E2eFaultTest : public E2eTest {
  protected:
    // RVN in the passive mode with its example imported, ready for Update.
    void Prepare(std::vector<std::string> simOptions) {
        ASSERT_NO_FATAL_FAILURE(StartRvnPassive(std::move(simOptions)));
        ASSERT_TRUE(prompts.shown.empty()) << LastShown();
    }

    // After a failed run the window is free for the next attempt and the link is down.
    void ExpectUnlocked() {
        for (Control c : {Control::Bt_Update, Control::Bt_Open, Control::kpl, Control::rvn, Control::hive5,
                          Control::CheckBox1, Control::CheckBox2, Control::TeCheckBox5, Control::TeComboBox1})
            EXPECT_TRUE(form->IsEnabled(c)) << ControlName(c);
        EXPECT_FALSE(State().Linked);
        EXPECT_FALSE(State().Updating);
        EXPECT_FALSE(form->IsVisible(Control::Label6));
    }
};

// The 5 s acknowledgement waits run on real time here.
class E2eRetryTest : public E2eFaultTest {};

TEST_F(E2eRetryTest, PacketAcknowledgedAtItsFourthAttemptStillCompletes) {
    const std::string expected = FlatImageOfHex(ExamplePath(kExample));
    ASSERT_NO_FATAL_FAILURE(Prepare({"--drop-packet", "2:3"}));

    const auto started = Clock::now();
    form->UpdateClick();
    const auto took = Clock::now() - started;

    // The sync behind each unanswered send comes back with nothing before it: the packet goes again at
    // once, and the next packets owe nothing. The line is far from fit, and says so.
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_TRUE(prompts.shown[0].starts_with("Update Complete,Amount of Code: " + std::to_string(expected.size()) +
                                             "\n"))
        << prompts.shown[0];
    EXPECT_NE(prompts.shown[0].find("packets went again"), std::string::npos) << prompts.shown[0];
    EXPECT_LT(took, 5000ms);  // no acknowledgement wait ran out
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(dir.Read("received.bin"), expected);
    EXPECT_EQ(status.Count("acks_dropped"), 3);
    EXPECT_EQ(status.Count("packet_frames"), 5 + status.Count("resends"));
    EXPECT_EQ(status.Count("resends"), 3);
    EXPECT_EQ(status.Count("finish_seen"), 1);
    EXPECT_EQ(status.Count("end_seen"), 1);
}

TEST_F(E2eRetryTest, PacketNeverAcknowledgedFailsAfterFourAttempts) {
    ASSERT_NO_FATAL_FAILURE(Prepare({"--drop-packet", "2"}));

    const auto started = Clock::now();
    form->UpdateClick();
    const auto took = Clock::now() - started;

    EXPECT_EQ(prompts.shown, (std::vector<std::string>{"Update Failed", "Update Failed!\npacket 2 of 5 not acknowledged after 4 attempts\nPress Update again to send the whole image anew; if it fails again, check the cable and the port."}));
    EXPECT_LT(took, 5000ms);  // each unanswered send is known by its sync, not by a 5 s wait
    ExpectUnlocked();
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(status.Count("packet_frames"), 1 + 4);
    EXPECT_EQ(status.Count("resends"), 3);
    EXPECT_EQ(status.Count("finish_seen"), 0);
    EXPECT_EQ(status.Count("end_seen"), 0);
}

// The device refuses packet 2: its message, then the run's, and not one frame more.
TEST_F(E2eFaultTest, ErrorReplyEndsTheRunAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Prepare({"--error-reply", "4:data:2"}));

    const auto started = Clock::now();
    form->UpdateClick();
    const auto took = Clock::now() - started;

    EXPECT_EQ(prompts.shown, (std::vector<std::string>{"Flash Check Error",
                                                       "Update Failed!\ndevice error 4 (Flash Check Error) at packet 2 of 5"}));
    EXPECT_LT(took, 5000ms);  // no acknowledgement time-out was waited for
    ExpectUnlocked();
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(status.Count("error_replies"), 1);
    EXPECT_EQ(status.Count("packet_frames"), 2);
    EXPECT_EQ(status.Count("resends"), 0);
    // First link, second link, the sync after them, packets 1 and 2 each with the sync right behind
    // it: nothing sent after the error.
    EXPECT_EQ(status.Count("frames_ok"), 7);
    EXPECT_EQ(status.Count("finish_seen"), 0);
    EXPECT_EQ(status.Count("end_seen"), 0);
}

}  // namespace
}  // namespace qxr::test
