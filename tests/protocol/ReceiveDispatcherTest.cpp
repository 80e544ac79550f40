#include <gtest/gtest.h>

#include "LinkHarness.h"
#include "protocol/ReceiveDispatcher.h"

namespace qxr {
namespace {

using test::Bytes;
using test::LinkRig;
using test::ReplyFrame;

// Nine bytes, the length taken as a serial-test answer; bytes 5 and 6 hold 0x55 0xAA, which later
// tests find in TestReply, while the nine bytes "~000000AB" without them bring no confirmation.
const std::string kGoodTestAnswer = Bytes({0x05, 0x00, 0x04, 0x01, 0x01, 0x55, 0xAA, 0x05, 0x00});
// Twenty-one bytes: the address 5 first, then twenty bytes of 0x11, so an accepted answer leaves
// ModuleReply at 17.
const std::string kModuleAnswerAt5 = std::string(1, '\x05') + std::string(20, '\x11');
// What the version reply's info bytes {0x13, 0x07, 0x09, 0x0C, 0x1E, 0x00, 0x01, 0x08} show: 0x13
// gives 2019, then month 7, day 9, 0x0C is 12, 0x1E is 30, second 0, and the last two bytes give
// version 1.8; the colons are full-width.
const std::string kVersionText = "Update Time\uFF1A2019-7-9 12:30:0, Version\uFF1A1.8";

// The same input is read by its length first and then by the mode: nine bytes always confirm, a
// frame counts in passive mode or once the module is connected, and a 21-byte answer counts only
// while a module is awaited in online mode and its address matches.
TEST(ReceiveDispatcherBranches, EachInputGoesToTheBranchOfItsLengthAndTheMode) {
    struct Case {
        const char* name;
        bool activeMode;
        bool moduleConnected;
        std::string input;
        bool confirmation;
        uint8_t moduleReply;
        uint8_t acked;
    };
    // The second-link reply, which acknowledges the pending 0x81.
    const std::string secondLinkReply = ReplyFrame(2);
    const Case cases[] = {
        {"test answer, passive", false, false, kGoodTestAnswer, true, 0, 0},
        {"test answer, module awaited", true, false, kGoodTestAnswer, true, 0, 0},
        {"test answer, module connected", true, true, kGoodTestAnswer, true, 0, 0},
        {"test answer holding a frame's start and end", false, false,
         Bytes({'~', '0', '0', '0', '0', 0x55, 0xAA, '2', '\r'}), true, 0, 0},
        {"frame, passive", false, false, secondLinkReply, false, 0, 0x81},
        {"frame, module awaited", true, false, secondLinkReply, false, 0, 0},
        {"frame, module connected", true, true, secondLinkReply, false, 0, 0x81},
        {"module answer, module awaited", true, false, kModuleAnswerAt5, false, 17, 0},
        {"module answer, passive", false, false, kModuleAnswerAt5, false, 0, 0},
        {"module answer, module connected", true, true, kModuleAnswerAt5, false, 0, 0},
        {"module answer of 20 bytes", true, false, kModuleAnswerAt5.substr(0, 20), false, 0, 0},
        {"module answer of another address", true, false, "\x06" + kModuleAnswerAt5.substr(1), false, 0, 0},
    };
    for (const auto& c : cases) {
        LinkRig rig;
        rig.ChooseMode(c.activeMode);
        rig.state.ModuleConnected = c.moduleConnected;
        // Awaiting 0x81 lets a frame be acknowledged, so Linked must be true exactly when
        // AckedCommand becomes 0x81.
        rig.state.PendingCommand = 0x81;
        rig.state.ModuleAddress = 5;  // as the connect in flight polled it
        rig.Receive(c.input);
        const bool confirmed =
            !rig.prompts.shown.empty() && rig.prompts.shown[0] == "Successful Communicate!";
        EXPECT_EQ(confirmed, c.confirmation) << c.name;
        EXPECT_EQ(rig.state.ModuleReply, c.moduleReply) << c.name;
        EXPECT_EQ(rig.state.AckedCommand, c.acked) << c.name;
        EXPECT_EQ(rig.state.Linked, c.acked == 0x81) << c.name;
        // A test answer also clears a frame start, even the case whose nine bytes begin with '~'
        // and end with '\r'.
        if (c.confirmation) {
            EXPECT_FALSE(rig.dispatcher.Assembler().FrameStarted) << c.name;
        }
    }
}

// Codes 1, 2, 5, 6, 8, 9 and 10 acknowledge 0x80 to 0x86, codes 3, 4 and 7 report a device error
// and reset the link, and codes 0, 11 and 255 change nothing.
TEST(ReceiveDispatcherReplies, EachReplyCodeHasItsEffect) {
    struct Case {
        uint8_t code;
        std::vector<uint8_t> info;
        uint8_t acked;
        bool linked;
        bool reset;  // the device reported an error: link state reset, the wait must fail
        std::vector<std::string> messages;
        std::string caption;
    };
    // The caption before any reply; only code 9 replaces it.
    const std::string kStartCaption = "QXR UPDATE V2.4";
    const Case cases[] = {
        {1, {}, 0x80, false, false, {}, kStartCaption},
        {2, {}, 0x81, true, false, {}, kStartCaption},
        {3, {}, 0, false, true, {std::string("Receive Check Error\n") + kDamagedFrameCause}, kStartCaption},
        {4, {}, 0, false, true, {"Flash Check Error"}, kStartCaption},
        {5, {}, 0x82, false, false, {}, kStartCaption},
        {6, {}, 0x83, false, false, {}, kStartCaption},
        {7, {}, 0, false, true, {"Start Check Error"}, kStartCaption},
        {8, {}, 0x84, false, false, {}, kStartCaption},
        {9, {0x05}, 0x85, false, false, {}, "1"},
        {9, {0x00}, 0x85, false, false, {}, "0"},
        {10,
         {0x13, 0x07, 0x09, 0x0C, 0x1E, 0x00, 0x01, 0x08},
         0x86,
         false,
         false,
         {kVersionText},
         kStartCaption},
        {10,
         {0xFF, 0x0C, 0x1F, 0x17, 0x3B, 0x3B, 0xFF, 0x00},
         0x86,
         false,
         false,
         {"Update Time\uFF1A2255-12-31 23:59:59, Version\uFF1A255.0"},
         kStartCaption},
        {0, {}, 0, false, false, {}, kStartCaption},
        {11, {}, 0, false, false, {}, kStartCaption},
        {255, {}, 0, false, false, {}, kStartCaption},
    };
    // Each acknowledgement counts only while its own command is awaited; the errors while any is.
    auto awaitedFor = [](uint8_t code) -> uint8_t {
        // Each acknowledgement is matched with the command it answers; the error codes and the
        // unknown ones wait on a data packet, which any awaited command suits.
        switch (code) {
            case 1: return 0x80;
            case 2: return 0x81;
            case 6: return 0x83;
            case 8: return 0x84;
            case 9: return 0x85;
            case 10: return 0x86;
            default: return 0x82;
        }
    };
    for (const auto& c : cases) {
        LinkRig rig;
        const uint8_t pending = awaitedFor(c.code);
        // A data acknowledgement counts only when a data frame owes one, so the rig also records a
        // sent packet, as a real send would.
        if (pending == cmd::kDataPacket) rig.AwaitDataPacket();
        rig.state.PendingCommand = pending;
        // Updating and ModuleReply start set so a reset shows as Updating false and ModuleReply 0;
        // with code 9, info 0x05 yields caption "1" and 0x00 yields "0".
        rig.state.Updating = true;
        rig.state.ModuleReply = 17;
        rig.Receive(ReplyFrame(c.code, c.info));
        const std::string name = "code " + std::to_string(c.code);
        EXPECT_EQ(rig.state.AckedCommand, c.acked) << name;
        EXPECT_EQ(rig.state.Linked, c.linked) << name;
        EXPECT_EQ(rig.state.Updating, !c.reset) << name;
        EXPECT_EQ(rig.state.PendingCommand, c.reset ? 0 : pending) << name;
        EXPECT_EQ(rig.state.ModuleReply, c.reset ? 0 : 17) << name;
        EXPECT_EQ(rig.state.DeviceErrorReply, c.reset) << name;
        EXPECT_EQ(rig.prompts.shown, c.messages) << name;
        EXPECT_EQ(rig.panel.Caption(), c.caption) << name;
        EXPECT_TRUE(rig.device.frames.empty()) << name;  // no reply makes the system send anything here
    }
}

// Fixture tests share the one rig the fixture holds.
class ReceiveDispatcherTest : public test::LinkTest {};

// A reply that no command in flight awaits (late, doubled) changes nothing and is reported.
TEST(ReceiveDispatcherAwaited, AnAcknowledgementOfACommandNotInFlightIsDropped) {
    // Stands in for the window's observer to collect the reason given for each ignored reply.
    struct Observer : EngineObserver {
        std::vector<std::string> ignored;
        void OnReplyIgnored(const std::string& why) override { ignored.push_back(why); }
    };
    struct Case {
        const char* name;
        uint8_t pending;
        uint8_t code;
        std::string why;
    };
    // Each reason names whether a data frame is owed, another command is awaited, or nothing is.
    const Case cases[] = {
        // No data frame was sent, so no data acknowledgement is owed.
        {"a packet acknowledgement while nothing is awaited", 0, 5,
         "reply 5 that no data frame is owed: acknowledgements out of step"},
        {"a packet acknowledgement while the finish is awaited", 0x83, 5,
         "reply 5 that no data frame is owed: acknowledgements out of step"},
        {"a second-link reply while a packet is awaited", 0x82, 2, "reply 2 while another command is awaited"},
        {"a version reply while nothing is awaited", 0, 10, "reply 10 while nothing is awaited"},
        {"a refusal while nothing is awaited", 0, 4, "reply 4 while nothing is awaited"},
    };
    for (const Case& c : cases) {
        LinkRig rig;
        Observer observer;
        rig.engine.SetObserver(&observer);
        rig.state.PendingCommand = c.pending;
        // The version reply carries the eight info bytes of the real one; the other codes carry
        // none.
        rig.Receive(ReplyFrame(c.code, c.code == 10 ? std::vector<uint8_t>(8, 1) : std::vector<uint8_t>{}));
        EXPECT_EQ(rig.state.AckedCommand, 0) << c.name;
        EXPECT_EQ(rig.state.PendingCommand, c.pending) << c.name;
        EXPECT_FALSE(rig.state.Linked) << c.name;
        EXPECT_FALSE(rig.state.DeviceErrorReply) << c.name;
        EXPECT_EQ(observer.ignored, std::vector<std::string>{c.why}) << c.name;
    }
}

// A reply whose checks fail is not acted upon and is counted; unchecked, as the old device needs
// it, the same reply counts.
TEST(ReceiveDispatcherChecks, ADamagedReplyIsCountedAndNotActedUpon) {
    // In the text frame the code's two digits sit at indices 7 and 8, so "04" becomes "05" while
    // the check digits stay those of code 4.
    std::string refusalReadAsAck = ReplyFrame(4);
    refusalReadAsAck[8] = '5';
    for (const bool check : {true, false}) {
        LinkRig rig;
        rig.engine.SetCheckReplies(check);
        rig.AwaitDataPacket();
        rig.Receive(refusalReadAsAck);
        // Checked, the altered reply fails its check and only the damage counter moves; unchecked,
        // it is read as the data acknowledgement 0x82.
        EXPECT_EQ(rig.state.AckedCommand, check ? 0 : 0x82) << check;
        EXPECT_EQ(rig.dispatcher.DamagedReplies(), check ? 1 : 0) << check;
        EXPECT_FALSE(rig.dispatcher.Assembler().FrameStarted) << check;
    }
}

// Bytes before the '~' are passed over; once the whole frame is decoded the buffer count is back
// to 0.
TEST_F(ReceiveDispatcherTest, StrayBytesBeforeTheFrameAreSkipped) {
    state.PendingCommand = 0x81;
    Receive("\x01\x02garbage" + ReplyFrame(2));
    EXPECT_EQ(state.AckedCommand, 0x81);
    EXPECT_TRUE(state.Linked);
    EXPECT_EQ(dispatcher.Assembler().count, 0);
    EXPECT_FALSE(dispatcher.Assembler().FrameStarted);
}

// A frame's text without the leading '~' is neither decoded nor begun as a frame.
TEST_F(ReceiveDispatcherTest, InputWithoutAFrameStartIsDropped) {
    Receive("0000020000FDBE\r");
    EXPECT_EQ(state.AckedCommand, 0);
    EXPECT_FALSE(dispatcher.Assembler().FrameStarted);
}

// A reply begun is awaited to its end, however long the pause inside it, up to the longest wait.
TEST_F(ReceiveDispatcherTest, AFrameSplitOverTwoEventsIsJoinedWhileItsRestMayStillCome) {
    struct Case {
        uint32_t gapMs;
        bool linked;
    };
    // The wait is inclusive: a gap of exactly kPartialReplyWaitMs still joins the pieces, one
    // millisecond more does not.
    for (const Case c : {Case{200, true}, Case{kPartialReplyWaitMs, true}, Case{kPartialReplyWaitMs + 1, false}}) {
        LinkRig rig;
        rig.state.PendingCommand = 0x81;
        const std::string frame = ReplyFrame(2);
        // The first nine characters stop short of the '\r', so the frame stays started and nothing
        // is acknowledged yet.
        rig.Receive(frame.substr(0, 9));
        EXPECT_TRUE(rig.dispatcher.Assembler().FrameStarted);
        EXPECT_EQ(rig.state.AckedCommand, 0);
        rig.loop.Advance(c.gapMs);
        rig.Receive(frame.substr(9));
        EXPECT_FALSE(rig.dispatcher.Assembler().FrameStarted) << c.gapMs;
        EXPECT_EQ(rig.state.Linked, c.linked) << c.gapMs;
        // Too late, "0000FDBE\r" taken by itself is no frame: counted as damaged, nothing decoded.
        EXPECT_EQ(rig.dispatcher.DamagedReplies(), c.linked ? 0 : 1) << c.gapMs;
    }
}

TEST_F(ReceiveDispatcherTest, WhileAFrameIsStartedTheNextEventIsTakenFromItsFirstByteButCountsOnlyUnchecked) {
    state.PendingCommand = 0x81;
    std::string piece = ReplyFrame(2);
    piece[0] = '#';  // stands where the "~" would be
    // Once the rest of the frame begun can no longer come, the next event is taken by itself.
    Receive("~0000");
    // The wait has lapsed, so the piece is read from its own first byte; it has a '#' there
    // instead of '~', so checked it is counted as damaged.
    loop.Advance(kPartialReplyWaitMs + 1);
    Receive(piece);
    EXPECT_FALSE(state.Linked);
    EXPECT_EQ(dispatcher.DamagedReplies(), 1);
    // Unchecked, the same sequence lets the piece acknowledge 0x81.
    engine.SetCheckReplies(false);
    Receive("~0000");
    loop.Advance(kPartialReplyWaitMs + 1);
    Receive(piece);
    EXPECT_EQ(state.AckedCommand, 0x81);
    EXPECT_TRUE(state.Linked);
}

// Two replies arrive in one event: the data acknowledgement is taken and the second-link reply
// after it is lost, so the link stays down.
TEST_F(ReceiveDispatcherTest, OnlyTheFirstOfTwoFramesInOneEventIsActedUpon) {
    AwaitDataPacket();
    Receive(ReplyFrame(5) + ReplyFrame(2));
    EXPECT_EQ(state.AckedCommand, 0x82);
    EXPECT_FALSE(state.Linked);
    EXPECT_EQ(dispatcher.LastReply().CID2, 5);
}

// A port without the frame cut (or a quiet-gap chunk) may hand on a reply with stray bytes around
// it; the whole frame inside is the reply.
TEST_F(ReceiveDispatcherTest, AWholeFrameAmongStrayBytesInOneEventIsTheReply) {
    // A newline after, newlines around, and a stray "~x" before with 0xFF after.
    const std::string cases[] = {ReplyFrame(2) + "\n", "\n" + ReplyFrame(2) + "\n", "~x" + ReplyFrame(2) + "\xFF"};
    for (const std::string& input : cases) {
        // The shared state is re-armed per input, since the previous input already linked.
        state.Linked = false;
        state.PendingCommand = 0x81;
        Receive(input);
        EXPECT_TRUE(state.Linked) << input;
        EXPECT_FALSE(dispatcher.Assembler().FrameStarted) << input;
        EXPECT_EQ(dispatcher.DamagedReplies(), 0) << input;
    }
}

// One '~', 2998 letters and a '\r' make 3000 bytes; the count stops at 2500, so the '\r' is lost
// with the rest.
TEST_F(ReceiveDispatcherTest, AnEventLongerThanTheBufferIsCutAtTheBuffer) {
    Receive("~" + std::string(2998, 'A') + "\r");
    EXPECT_EQ(dispatcher.Assembler().count, 2500);
    EXPECT_TRUE(dispatcher.Assembler().FrameStarted);  // the cut piece does not end a frame
    EXPECT_EQ(state.AckedCommand, 0);
}

// Nine bytes are copied into TestReply whatever they hold, the bytes after them stay zero, and the
// leading '~' also begins a frame.
TEST_F(ReceiveDispatcherTest, ANineByteInputIsKeptEvenWhenItIsNoTestAnswer) {
    const std::string input = "~000000AB";
    Receive(input);
    EXPECT_EQ(std::string(state.TestReply.begin(), state.TestReply.begin() + 9), input);
    EXPECT_TRUE(
        std::all_of(state.TestReply.begin() + 9, state.TestReply.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(dispatcher.Assembler().FrameStarted);  // and examined as the start of a frame
    EXPECT_TRUE(prompts.shown.empty());
}

// With no serial test running, the answer still confirms and stays in TestReply, marker bytes at
// indices 5 and 6.
TEST_F(ReceiveDispatcherTest, AGoodTestAnswerStaysInTestReplyWhenNoTestRuns) {
    Receive(kGoodTestAnswer);
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Successful Communicate!"});
    EXPECT_EQ(state.TestReply[5], 0x55);
    EXPECT_EQ(state.TestReply[6], 0xAA);
}

// ModuleAddress is what the poll used; the box holds "x", which is no address, yet the answer is
// taken and no message is shown.
TEST_F(ReceiveDispatcherTest, AModuleAnswerIsMatchedAgainstTheAddressPolledNotTheBoxOfTheMoment) {
    // The address box may change while a connect waits; the answer belongs to the poll.
    ChooseMode(true);
    state.ModuleAddress = 5;
    panel.SetText(Control::ComboBox1, "x");
    Receive(kModuleAnswerAt5);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(state.ModuleReply, 17);
}

TEST_F(ReceiveDispatcherTest, TheConfirmationRestoresTheUpdateLayoutAndTheRateOfTheKind) {
    struct Case {
        uint8_t kind;
        uint8_t channel;
        uint32_t baud;
    };
    // Kind 1 gives 19200 and kind 5 follows the channel (0 gives 9600, 1 gives 57600, 2 gives
    // 115200); the other kinds shown give 57600.
    const Case cases[] = {{0, 0, 57600}, {1, 0, 19200}, {2, 0, 57600},  {3, 2, 57600},
                          {4, 0, 57600}, {5, 1, 57600}, {5, 2, 115200}, {5, 0, 9600}};
    for (const auto& c : cases) {
        LinkRig rig;
        rig.selection.ProductKind = c.kind;
        rig.selection.CommChannel = c.channel;
        // The port starts at 9600, so every case other than kind 5 on channel 0 shows the rate was
        // set.
        rig.com.SetBaudRate(9600);
        rig.Receive(kGoodTestAnswer);
        const std::string name = "kind " + std::to_string(c.kind) + " channel " + std::to_string(c.channel);
        EXPECT_EQ(rig.com.BaudRate(), c.baud) << name;
        for (Control shown :
             {Control::Label1, Control::Mm_Path, Control::Bt_Open, Control::Bt_Update, Control::CheckBox2})
            EXPECT_TRUE(rig.panel.IsVisible(shown)) << name << " " << ControlName(shown);
        for (Control hidden : {Control::TeLabel3, Control::TeSComboBox2, Control::BitBtn2})
            EXPECT_FALSE(rig.panel.IsVisible(hidden)) << name << " " << ControlName(hidden);
        // Kind 4 is passive only: its passive box is checked and the online controls stay hidden.
        const bool passiveOnly = c.kind == 4;
        EXPECT_EQ(rig.panel.IsChecked(Control::CheckBox2), passiveOnly) << name;
        EXPECT_EQ(rig.panel.IsChecked(Control::CheckBox1), !passiveOnly) << name;
        for (Control online : {Control::CheckBox1, Control::Label2, Control::ComboBox1, Control::BitBtn1})
            EXPECT_EQ(rig.panel.IsVisible(online), !passiveOnly) << name << " " << ControlName(online);
    }
}

// The panel log records each change in order, so the expected list fixes that CheckBox1 is checked
// just before it and its controls are shown.
TEST_F(ReceiveDispatcherTest, TheOnlineBoxIsCheckedBeforeItsControlsAreShown) {
    selection.ProductKind = 2;
    Receive(kGoodTestAnswer);
    const std::vector<std::string> expected = {
        "hide:TeLabel3", "hide:TeSComboBox2", "hide:BitBtn2",   "show:Label1",     "show:Mm_Path",
        "show:Bt_Open",  "show:Bt_Update",    "show:CheckBox2", "check:CheckBox1", "show:CheckBox1",
        "show:Label2",   "show:ComboBox1",    "show:BitBtn1",
    };
    EXPECT_EQ(panel.log, expected);
}

TEST_F(ReceiveDispatcherTest, AConfirmationClosedWithoutYesChangesNothing) {
    // The confirmation is closed rather than answered yes; the log is cleared after setting
    // TeCheckBox5, so only what the reply does would appear.
    prompts.answers = {PromptAnswer::Closed};
    panel.SetChecked(Control::TeCheckBox5, true);
    panel.log.clear();
    com.SetBaudRate(9600);
    Receive(kGoodTestAnswer);
    EXPECT_TRUE(panel.log.empty());
    EXPECT_EQ(com.BaudRate(), 9600u);
    EXPECT_TRUE(panel.IsChecked(Control::TeCheckBox5));
}

TEST_F(ReceiveDispatcherTest, ADeviceErrorIsShownBeforeTheStateIsReset) {
    state.Linked = true;
    state.Updating = true;
    state.PendingCommand = 0x82;
    // Both flags start at the opposite of their expected value, so a passing test also shows the
    // box was opened.
    bool linkedWhileOpen = false;
    bool errorFlagWhileOpen = true;
    prompts.whileOpen = [&](const std::string&) {
        linkedWhileOpen = state.Linked;
        errorFlagWhileOpen = state.DeviceErrorReply;
    };
    Receive(ReplyFrame(4));
    EXPECT_TRUE(linkedWhileOpen);
    EXPECT_FALSE(errorFlagWhileOpen);
    EXPECT_FALSE(state.Linked);
    EXPECT_TRUE(state.DeviceErrorReply);
}

// A first-link reply with nothing awaited is the product asking for a link; the engine answers
// with a second link and an encryption read, and the caption follows the encryption flag.
TEST_F(ReceiveDispatcherTest, TheDeviceBeginsALinkWhileTheWindowIsIdle) {
    for (uint8_t flag : {0x01, 0x00}) {
        LinkRig rig;
        rig.device.answer = [flag](const CommandFrame& c, int) -> std::optional<std::string> {
            if (c.CID2 == cmd::kReadEncryption) return ReplyFrame(9, {flag});
            return test::StandardReply(c);
        };
        rig.Receive(ReplyFrame(1));
        // Answered by an operation of its own, once the receive event has returned.
        EXPECT_TRUE(rig.device.frames.empty());
        EXPECT_EQ(rig.dispatcher.Assembler().count, 0);
        rig.loop.ServeEvents(0);
        EXPECT_EQ(rig.device.frames,
                  (std::vector<std::string>{"~000000810000FDB7\r", "~000000850000FDB3\r"}));
        EXPECT_EQ(rig.prompts.shown, std::vector<std::string>{"Detected Hardware Update Requirement"});
        EXPECT_EQ(rig.panel.Caption(), flag ? "1" : "0");
        EXPECT_TRUE(rig.state.Linked);
        EXPECT_EQ(rig.state.PendingCommand, 0);
        EXPECT_EQ(rig.state.AckedCommand, 0);
        EXPECT_FALSE(rig.engine.Busy());
    }
}

// Inside another operation the product's own link is not answered: its second link would mix with
// that operation's commands. Here it comes while a version read waits out its command pause.
TEST_F(ReceiveDispatcherTest, TheDeviceBeginsALinkDuringAnotherOperation) {
    // The version read pauses 200 ms before its command, and the product's first link comes at 100
    // ms, inside that pause; only the version read reaches the device.
    exchange.SetCommandPause(200);
    loop.Schedule(100, [this] { Receive(ReplyFrame(1)); });
    EXPECT_EQ(engine.ReadVersion().code, OutcomeCode::Acknowledged);
    loop.ServeEvents(0);
    EXPECT_EQ(device.Codes(), std::vector<uint8_t>{cmd::kReadVersion});
    EXPECT_EQ(prompts.shown, std::vector<std::string>{kVersionText});
    EXPECT_FALSE(state.Linked);
}

// An answer queued behind an operation that used the line meanwhile is stale: the product's
// request was met by that operation, or has lapsed.
TEST_F(ReceiveDispatcherTest, AnAnswerToTheDevicesLinkIsDroppedWhenAnotherOperationCameFirst) {
    // The product's request is queued first, but the version read runs before it; when the loop is
    // served the queued answer finds the line used and sends nothing.
    Receive(ReplyFrame(1));
    Outcome read;
    link.Run([](PortEngine& e) { return e.ReadVersion(); }, [&](const Outcome& o) { read = o; });
    EXPECT_EQ(read.code, OutcomeCode::Acknowledged);
    loop.ServeEvents(0);
    EXPECT_EQ(device.Codes(), std::vector<uint8_t>{cmd::kReadVersion});
    EXPECT_EQ(prompts.shown, std::vector<std::string>{kVersionText});
    EXPECT_FALSE(state.Linked);
}

// While the first link is awaited, reply 1 only acknowledges 0x80 and starts no link of the
// product's own.
TEST_F(ReceiveDispatcherTest, AFirstLinkReplyWhileTheFirstLinkIsAwaitedIsOnlyAnAcknowledgement) {
    state.PendingCommand = cmd::kFirstLink;
    Receive(ReplyFrame(1));
    EXPECT_EQ(state.AckedCommand, 0x80);
    EXPECT_TRUE(device.frames.empty());
}

TEST_F(ReceiveDispatcherTest, NestedEventsInsideAMessageBoxAreDispatchedAndShareTheAssembler) {
    // The version box stays open 200 ms, so the error reply at 50 ms and the frame start at 100 ms
    // are both dispatched from inside it.
    BoxesStayOpen(200);
    state.PendingCommand = 0x86;
    loop.Schedule(50, [this] { Receive(ReplyFrame(3)); });
    loop.Schedule(100, [this] { Receive("~00000002"); });  // a frame begins while the box is open
    Receive(ReplyFrame(10, {0x13, 0x07, 0x09, 0x0C, 0x1E, 0x00, 0x01, 0x08}));
    // the nested reply was acted upon
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{kVersionText, "Receive Check Error"}));
    EXPECT_EQ(dispatcher.LastReply().CID2, 3);         // and is the last one decoded
    EXPECT_TRUE(dispatcher.Assembler().FrameStarted);  // the outer call leaves the nested start alone
    EXPECT_EQ(dispatcher.Assembler().count, 0);        // it only clears the buffer
    EXPECT_EQ(dispatcher.Assembler().buffer[0], '\0');
}

}  // namespace
}  // namespace qxr
