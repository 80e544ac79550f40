// The serial port test and a link that the device begins by itself, over the real port.
#include "E2eFixture.h"
#include "FlatImage.h"

namespace qxr::test {
namespace {

constexpr char kTestConfirmed[] = "Successful Communicate!";
constexpr char kNoTestAnswer[] = "Can Not Communicate with product ,please check !";

class E2eCommTest : public E2eTest {
  protected:
    // RVN with the serial port test switched on and module address 5 chosen.
    void EnterTest(std::vector<std::string> simOptions) {
        ASSERT_NO_FATAL_FAILURE(Start(std::move(simOptions)));
        Tick(Control::rvn);
        Tick(Control::TeCheckBox5);
        ASSERT_TRUE(form->IsVisible(Control::BitBtn2));
        ASSERT_EQ(com->BaudRate(), 9600u);
        form->SetText(Control::TeSComboBox2, "5");
    }

    void ExpectUpdateLayout() {
        EXPECT_FALSE(form->IsChecked(Control::TeCheckBox5));
        EXPECT_FALSE(form->IsVisible(Control::BitBtn2));
        EXPECT_FALSE(form->IsVisible(Control::TeSComboBox2));
        EXPECT_TRUE(form->IsVisible(Control::Bt_Update));
        EXPECT_TRUE(form->IsVisible(Control::Mm_Path));
        EXPECT_TRUE(form->IsVisible(Control::BitBtn1));
        EXPECT_TRUE(form->IsChecked(Control::CheckBox1));
        EXPECT_EQ(com->BaudRate(), 57600u);
    }
};

TEST_F(E2eCommTest, AnsweredTestIsConfirmedAndLeavesTheTest) {
    ASSERT_NO_FATAL_FAILURE(EnterTest({"--test-peer", "--module-address", "5"}));

    form->CommunicateTestClick();

    EXPECT_EQ(prompts.shown, std::vector<std::string>{kTestConfirmed});
    ExpectUpdateLayout();
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(status.Count("test_answers"), 1);
    // The message went out at the test's rate.
    const std::string log = SimLog();
    const size_t message = log.find("RX test message address 5\n");
    ASSERT_NE(message, std::string::npos) << log;
    const size_t rate = log.rfind("line rate ", message);
    ASSERT_NE(rate, std::string::npos) << log;
    EXPECT_EQ(log.compare(rate, 15, "line rate 9600\n"), 0) << log;
}

struct UnansweredCase {
    const char* name;
    PromptAnswer answer;
    bool leavesTest;
};

void PrintTo(const UnansweredCase& c, std::ostream* os) { *os << c.name; }

class E2eUnansweredTest : public E2eCommTest, public ::testing::WithParamInterface<UnansweredCase> {};

TEST_P(E2eUnansweredTest, SilentPeerIsReportedAfterOneSecond) {
    ASSERT_NO_FATAL_FAILURE(EnterTest({"--module-address", "5"}));
    prompts.answers.push_back(GetParam().answer);

    const auto started = Clock::now();
    form->CommunicateTestClick();
    const auto took = Clock::now() - started;

    EXPECT_EQ(prompts.shown, std::vector<std::string>{kNoTestAnswer});
    // The wait counts whole milliseconds of the tick, so it may end up to 1 ms short of real time.
    EXPECT_GE(took, 999ms);
    EXPECT_LT(took, 5000ms);
    if (GetParam().leavesTest) {
        ExpectUpdateLayout();
    } else {
        // Yes: the user may press the button again.
        EXPECT_TRUE(form->IsChecked(Control::TeCheckBox5));
        EXPECT_TRUE(form->IsVisible(Control::BitBtn2));
        EXPECT_FALSE(form->IsVisible(Control::Bt_Update));
        EXPECT_EQ(com->BaudRate(), 9600u);
    }
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(status.Count("test_answers"), 0);
    EXPECT_TRUE(SimLogged("RX test message address 5\n"));
}

INSTANTIATE_TEST_SUITE_P(Answers, E2eUnansweredTest,
                         ::testing::Values(UnansweredCase{"No", PromptAnswer::No, true},
                                           UnansweredCase{"Yes", PromptAnswer::Yes, false}),
                         [](const ::testing::TestParamInfo<UnansweredCase>& info) {
                             return info.param.name;
                         });

class E2eSelfLinkTest : public E2eTest, public ::testing::WithParamInterface<const char*> {};

// With no update running, the device's own first-link reply is answered with the second link; the
// user is told and the device's encryption flag lands in the caption.
TEST_P(E2eSelfLinkTest, DeviceBeginsTheLink) {
    const std::string flag = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start({"--self-link", "300", "--encryption-flag", flag}));
    EXPECT_FALSE(State().Linked);

    ASSERT_TRUE(ServeFor(5s, [&] { return State().Linked; })) << SimLog();

    EXPECT_EQ(form->Caption(), flag);
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Detected Hardware Update Requirement"});
    EXPECT_EQ(State().PendingCommand, 0);
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(status.Count("self_links"), 1);
    EXPECT_EQ(status.Count("first_links"), 0);
    EXPECT_EQ(status.Count("second_links"), 1);
    EXPECT_TRUE(SimLogged("RX read-encryption"));
    EXPECT_EQ(status.Count("frames_ok"), 2);  // second link, read flag
}

INSTANTIATE_TEST_SUITE_P(EncryptionFlag, E2eSelfLinkTest, ::testing::Values("0", "1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("Flag") + info.param;
                         });

// The link the device began stands: the update that follows sends no link command of its own.
TEST_F(E2eTest, UpdateAfterTheDeviceLinkedSkipsTheHandshake) {
    ASSERT_NO_FATAL_FAILURE(Start({"--self-link", "300"}));
    ASSERT_TRUE(ServeFor(5s, [&] { return State().Linked; })) << SimLog();
    Tick(Control::rvn);
    Tick(Control::CheckBox2);
    ASSERT_NO_FATAL_FAILURE(Import("RVN_demo.hex"));

    form->UpdateClick();

    EXPECT_EQ(prompts.shown, (std::vector<std::string>{"Detected Hardware Update Requirement",
                                                       "Update Complete,Amount of Code: 4500"}));
    EXPECT_FALSE(State().Linked);
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(status.Count("first_links"), 0);
    EXPECT_EQ(status.Count("second_links"), 1);  // the answer to the device's own link
    EXPECT_EQ(dir.Read("received.bin"), FlatImageOfHex(ExamplePath("RVN_demo.hex")));
    EXPECT_EQ(status.Count("end_seen"), 1);
}

}  // namespace
}  // namespace qxr::test
