// The product begins a link by itself while the window is idle, and the window is closed, or
// Update is pressed, while the answer to it waits for the product. The answer is an operation of
// its own on the engine's thread: the close ends it and frees nothing under it, and the update
// runs after it rather than inside its wait. Under AddressSanitizer (make test-sanitize) a close
// that freed the engine under the wait fails here.
#include "E2eFixture.h"
#include "FlatImage.h"

namespace qxr::test {
namespace {

constexpr char kAsks[] = "Detected Hardware Update Requirement";

class DeviceLinkE2eTest : public E2eTest {
  protected:
    void SetUp() override { engineOnThread = true; }

    // The window's answer (the second link) has reached the product, whose reply is still to come.
    bool AnswerInItsWait() {
        return ServeFor(5s, [&] { return SimLogged("RX second-link"); });
    }
};

// The product leaves the second link unanswered, so the answer waits its whole second; the window
// goes half-way through, as the program's close does it.
TEST_F(DeviceLinkE2eTest, AClosedWindowEndsTheAnswerAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Start({"--self-link", "300", "--drop-ack", "1"}));
    ASSERT_TRUE(AnswerInItsWait()) << SimLog();
    ServeFor(300ms, [] { return false; });
    const auto closing = Clock::now();
    EXPECT_TRUE(form->close());
    form->SetSettingForm(nullptr);
    form.reset();
    engineThread.reset();
    EXPECT_LT(Clock::now() - closing, 500ms) << "the close waited for the product's answer";
    // Stopped, not failed: nothing to tell a window that is gone.
    EXPECT_TRUE(prompts.shown.empty()) << prompts.shown.front();
    ASSERT_EQ(sim->Stop(5s), 0);
    const SimStatus ended(dir.Read("status.txt"));
    EXPECT_EQ(ended.Count("second_links"), 1);
}

// Update pressed while the answer waits for the product (every reply comes 400 ms late): the
// update starts once the answer has linked, and goes straight to the packets.
TEST_F(DeviceLinkE2eTest, AnUpdatePressedMeanwhileRunsAfterTheAnswer) {
    ASSERT_NO_FATAL_FAILURE(Start({"--self-link", "1500", "--delay", "400"}));
    Tick(Control::rvn);
    Tick(Control::CheckBox2);
    ASSERT_NO_FATAL_FAILURE(Import(kRvnExample));
    ASSERT_TRUE(AnswerInItsWait()) << SimLog();
    form->UpdateClick();
    ASSERT_TRUE(WaitIdle(20s)) << SimLog();
    const std::string expected = FlatImageOfHex(ExamplePath(kRvnExample));
    const std::vector<std::string> shown = {
        kAsks, "Update Complete,Amount of Code: " + std::to_string(expected.size())};
    EXPECT_EQ(prompts.shown, shown);
    // Nothing of the answer is left over to speak after the update.
    ServeFor(1500ms, [] { return false; });
    EXPECT_EQ(prompts.shown, shown);

    // The update left no link behind: the next one links first.
    prompts.shown.clear();
    form->UpdateClick();
    ASSERT_TRUE(WaitIdle(20s)) << SimLog();
    EXPECT_EQ(prompts.shown,
              std::vector<std::string>{"Update Complete,Amount of Code: " + std::to_string(expected.size())});
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(status.Count("second_links"), 2);  // the answer's, and the second update's own
    EXPECT_EQ(status.Count("first_links"), 1);   // the second update's only
    EXPECT_EQ(status.Count("finish_seen"), 2);
    EXPECT_EQ(dir.Read("received.bin"), expected);
}

}  // namespace
}  // namespace qxr::test
