/*
 * Tests the communication test: checking TeCheckBox5 switches the panel to the test layout at 9600
 * baud, and TestButtonClick sends an eight-byte test message and waits for one nine-byte answer.
 * Each case builds a TestRig, which is a LinkRig with the box wired to its handler. In the rig, a
 * scripted peer answers on the virtual loop and prompt answers are queued in advance. Assertions
 * read the panel's show/hide log, the port's rate log and the virtual clock. The clock shows
 * whether a wait ended at the answer or at its 1000 ms time-out.
 */
#include <gtest/gtest.h>

#include "LinkHarness.h"
#include "protocol/CommTest.h"

namespace qxr {
namespace {

using test::Bytes;
using test::LinkRig;

const std::string kGoodTestAnswer = Bytes({0x05, 0x00, 0x04, 0x01, 0x01, 0x55, 0xAA, 0x05, 0x00});
// Shown when no good answer arrives before the wait ends; the queued prompt answer (Yes, No or
// Closed) decides what follows.
const std::string kNoAnswerText = "Can Not Communicate with product ,please check !";

// The communication test with its box wired to its handler, and a test peer on the line.
struct TestRig : LinkRig {
    // The address box starts at "0" so that TestButtonClick always finds a number to parse unless
    // a case overwrites it.
    TestRig() {
        panel.onClick[Control::TeCheckBox5] = [this] { serialTest.BoxClick(); };
        InstallModeHandlers();
        panel.SetText(Control::TeSComboBox2, "0");
    }

    // The peer answers the test message with `answer`, in the chunks given, 40 ms later.
    void PeerAnswers(std::vector<std::string> chunks) {
        // Writes of any other length, such as command frames or rate changes made elsewhere, get
        // no answer.
        com.onWrite = [this, chunks](const std::string& bytes) {
            if (bytes.size() != 8) return;
            // Every chunk is scheduled 40 ms after the write, so a split answer arrives as
            // separate receives at the same tick.
            for (const auto& chunk : chunks) loop.Schedule(40, [this, chunk] { Receive(chunk); });
        };
    }

    // Enters the test layout as the user does.
    void EnterTest() {
        // Clearing both logs afterwards leaves only what the test action itself does for the
        // assertions to see.
        panel.Click(Control::TeCheckBox5);
        panel.log.clear();
        com.baudLog.clear();
    }
};

class CommTestTest : public ::testing::Test, protected TestRig {};

// The rate is set to 57600 first, so that the 9600 afterwards is shown to come from the box and
// not from the rig.
TEST_F(CommTestTest, CheckingTheBoxSwitchesToTheTestLayoutAt9600) {
    com.SetBaudRate(57600);
    panel.Click(Control::TeCheckBox5);
    const std::vector<std::string> expected = {
        "check:TeCheckBox5", "show:TeLabel3",  "show:TeSComboBox2", "show:BitBtn2", "hide:Label1",
        "hide:Mm_Path",      "hide:Bt_Open",   "hide:Bt_Update",    "hide:Label6",  "hide:CheckBox1",
        "hide:Label2",       "hide:ComboBox1", "hide:CheckBox2",    "hide:BitBtn1",
    };
    EXPECT_EQ(panel.log, expected);
    EXPECT_EQ(com.BaudRate(), 9600u);
}

TEST(CommTestLayout, UncheckingTheBoxRestoresTheUpdateLayoutAndTheRateOfTheKind) {
    struct Case {
        uint8_t kind;
        uint8_t channel;
        uint32_t baud;
    };
    // Kind 4 is the passive kind: its CheckBox2 is checked, ActiveMode is off and ComboBox1 is
    // hidden. The rate comes from kind and channel: for example, kind 1 on channel 2 gives 19200,
    // and kind 5 gives 115200 on channels 0 and 2 but 57600 on channel 1.
    const Case cases[] = {{0, 0, 57600}, {1, 2, 19200}, {2, 0, 57600},  {3, 1, 57600},
                          {4, 0, 57600}, {5, 1, 57600}, {5, 2, 115200}, {5, 0, 115200}};
    for (const auto& c : cases) {
        // A fresh rig for each case, so no state or log from an earlier case leaks in.
        TestRig rig;
        rig.selection.ProductKind = c.kind;
        rig.selection.CommChannel = c.channel;
        rig.EnterTest();
        rig.panel.Click(Control::TeCheckBox5);
        const std::string name = "kind " + std::to_string(c.kind) + " channel " + std::to_string(c.channel);
        EXPECT_EQ(rig.com.BaudRate(), c.baud) << name;
        EXPECT_FALSE(rig.panel.IsVisible(Control::BitBtn2)) << name;
        EXPECT_TRUE(rig.panel.IsVisible(Control::Bt_Update)) << name;
        EXPECT_EQ(rig.panel.IsChecked(Control::CheckBox2), c.kind == 4) << name;
        EXPECT_EQ(rig.panel.IsChecked(Control::CheckBox1), c.kind != 4) << name;
        EXPECT_EQ(rig.state.ActiveMode, c.kind != 4) << name;
        EXPECT_EQ(rig.panel.IsVisible(Control::ComboBox1), c.kind != 4) << name;
    }
}

TEST_F(CommTestTest, TheTestMessageGoesToTheChosenAddressAt9600) {
    EnterTest();
    com.SetBaudRate(57600);
    panel.SetText(Control::TeSComboBox2, "5");
    // Yes is queued for the no-answer box, since nobody answers here.
    prompts.answers = {PromptAnswer::Yes};
    serialTest.TestButtonClick();
    ASSERT_EQ(com.writes.size(), 1u);
    EXPECT_EQ(com.writes[0], Bytes({0x05, 0x00, 0x04, 0x01, 0x01, 0x55, 0xAA, 0x05}));
    EXPECT_EQ(com.writeBauds[0], 9600u);
    // For example, address 300 is 0x12C, so the message carries 0x2C.
    EXPECT_EQ(TestMessage(300)[0], 300 & 0xFF);  // the low 8 bits of a typed address
}

TEST_F(CommTestTest, AGoodAnswerIsConfirmedAndYesLeavesTheTest) {
    selection.ProductKind = 2;
    EnterTest();
    PeerAnswers({kGoodTestAnswer});
    serialTest.TestButtonClick();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Successful Communicate!"});
    EXPECT_FALSE(panel.IsChecked(Control::TeCheckBox5));
    EXPECT_TRUE(panel.IsVisible(Control::Bt_Update));
    EXPECT_FALSE(panel.IsVisible(Control::BitBtn2));
    EXPECT_TRUE(panel.IsChecked(Control::CheckBox1));
    // Kind 2 returns to 57600 when the test is left.
    EXPECT_EQ(com.BaudRate(), 57600u);
    EXPECT_EQ(state.TestReply[5], 0);  // the wait consumed the answer
    // The wait ends when the answer arrives at 40 ms, well before its time-out.
    EXPECT_EQ(loop.Now(), 40u);
}

TEST(CommTestAnswers, AnythingButOneWholeNineByteAnswerTimesOut) {
    const std::string good = kGoodTestAnswer;
    // A truncated answer, an answer with one byte too many, an answer split in two chunks, and an
    // answer with two bytes swapped: each is refused.
    const std::vector<std::vector<std::string>> answers = {
        {good.substr(0, 8)},
        {good + std::string(1, '\0')},
        {good.substr(0, 4), good.substr(4)},
        {Bytes({0x05, 0x00, 0x04, 0x01, 0x01, 0xAA, 0x55, 0x05, 0x00})},
    };
    for (const auto& chunks : answers) {
        TestRig rig;
        rig.EnterTest();
        rig.PeerAnswers(chunks);
        rig.prompts.answers = {PromptAnswer::Yes};
        rig.serialTest.TestButtonClick();
        EXPECT_EQ(rig.prompts.shown, std::vector<std::string>{kNoAnswerText}) << chunks.size();
        // Every variant runs the full 1000 ms wait.
        EXPECT_EQ(rig.loop.Now(), 1000u);
        // Yes: the test stays open for another try.
        EXPECT_TRUE(rig.panel.IsChecked(Control::TeCheckBox5));
        EXPECT_TRUE(rig.panel.IsVisible(Control::BitBtn2));
        // Yes repeats nothing on the panel: the layout log stays empty.
        EXPECT_TRUE(rig.panel.log.empty());
    }
}

TEST(CommTestAnswers, NoLeavesTheTestAndTheRateOfTheTableStays) {
    struct Case {
        uint8_t kind;
        uint8_t channel;
        std::vector<uint32_t> bauds;  // set after the test message went out
    };
    const Case cases[] = {
        {1, 0, {19200, 19200}},        {2, 0, {57600, 57600}},
        {4, 0, {57600, 57600, 57600}},  // checking the passive box sets its rate as well
        {5, 0, {57600, 115200}},       {5, 1, {57600, 57600}},
    };
    for (const auto& c : cases) {
        TestRig rig;
        rig.selection.ProductKind = c.kind;
        rig.selection.CommChannel = c.channel;
        rig.EnterTest();
        rig.prompts.answers = {PromptAnswer::No};
        rig.serialTest.TestButtonClick();
        const std::string name = "kind " + std::to_string(c.kind) + " channel " + std::to_string(c.channel);
        // The first logged rate is the 9600 set for the test message, so only the rates set after
        // it are compared.
        std::vector<uint32_t> after(rig.com.baudLog.begin() + 1, rig.com.baudLog.end());
        EXPECT_EQ(after, c.bauds) << name;
        EXPECT_FALSE(rig.panel.IsChecked(Control::TeCheckBox5)) << name;
        EXPECT_FALSE(rig.panel.IsVisible(Control::BitBtn2)) << name;
        // The update layout is applied twice: here and in the box's handler.
        const auto shown = rig.LogWith("show:");
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "Label1"), 2) << name;
    }
}

// A closed box acts like neither Yes nor No: the test layout stays, and the only rate change is
// the 9600 for the message.
TEST_F(CommTestTest, ClosingTheNoAnswerBoxChangesNothing) {
    EnterTest();
    prompts.answers = {PromptAnswer::Closed};
    serialTest.TestButtonClick();
    EXPECT_TRUE(panel.IsChecked(Control::TeCheckBox5));
    EXPECT_TRUE(panel.log.empty());
    EXPECT_EQ(com.baudLog, std::vector<uint32_t>{9600});
}

TEST_F(CommTestTest, AGoodAnswerThatCameEarlierEndsTheNextTestAtOnce) {
    // A good answer received outside a test shows the confirmation at once and stays stored, so
    // the next test finds it.
    Receive(kGoodTestAnswer);  // no test running: confirmed, and kept
    prompts.shown.clear();
    EnterTest();
    serialTest.TestButtonClick();
    EXPECT_TRUE(prompts.shown.empty());
    // The test ends at tick 0 without waiting and without a second confirmation.
    EXPECT_EQ(loop.Now(), 0u);
    EXPECT_EQ(state.TestReply[5], 0);
}

TEST_F(CommTestTest, TheConfirmationBoxMayOutlastTheWait) {
    EnterTest();
    PeerAnswers({kGoodTestAnswer});
    BoxesStayOpen(3000);
    serialTest.TestButtonClick();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Successful Communicate!"});
    // 40 ms until the answer, plus 3000 ms while the confirmation box stays open.
    EXPECT_EQ(loop.Now(), 3040u);
}

TEST_F(CommTestTest, AnAddressThatIsNotANumberEndsTheClickBeforeAnythingIsSent) {
    EnterTest();
    com.SetBaudRate(57600);
    panel.SetText(Control::TeSComboBox2, "five");
    // The rate is already 9600 when the address fails to parse, so the rate switch comes before
    // the parse.
    EXPECT_THROW(serialTest.TestButtonClick(), AppError);
    EXPECT_TRUE(com.writes.empty());
    EXPECT_EQ(com.BaudRate(), 9600u);
}

}  // namespace
}  // namespace qxr
