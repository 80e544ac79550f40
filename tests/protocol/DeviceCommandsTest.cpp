/*
 * Tests the link handshake and the service commands against a scripted fake device that answers
 * each command frame after 30 ms. Through its answer function, each case can keep the device
 * silent from some command on, or return an error reply to one command. The cases check which
 * frames reached the wire, which messages were shown, how far the virtual clock moved, and whether
 * the link state was reset.
 */
#include <gtest/gtest.h>

#include "LinkHarness.h"
#include "protocol/DeviceCommands.h"

namespace qxr {
namespace {

using test::LinkRig;
using test::ReplyFrame;

// The two handshake frames as they appear on the wire; the same text is checked against the
// encoder in FrameCodecTest.
const std::string kFirstLinkFrame = "~000000800000FDB8\r";
const std::string kSecondLinkFrame = "~000000810000FDB7\r";

class DeviceCommandsTest : public test::LinkTest {};

TEST_F(DeviceCommandsTest, TheHandshakeSendsBothLinkCommandsAndLinks) {
    EXPECT_EQ(commands.LinkHandshake(), 0);
    EXPECT_EQ(device.frames, (std::vector<std::string>{kFirstLinkFrame, kSecondLinkFrame}));
    EXPECT_TRUE(state.Linked);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(state.PendingCommand, 0);
    // No time-out is involved here: the clock moves only by the two 30 ms answers.
    EXPECT_EQ(loop.Now(), 60u);  // two answers, 30 ms each
}

// The engine reports the step that failed; the window's messages for it are tested with the
// Update button. Only the device's own messages are shown on the way.
TEST(DeviceCommandsHandshake, FailuresGiveTheStepAndResetTheLink) {
    struct Case {
        const char* name;
        test::FakeDevice::CommandAnswer answer;
        std::vector<std::string> frames;
        std::vector<std::string> messages;
        uint64_t elapsedMs;
        int step;
    };
    // The device answers every command whose CID2 is below `code` and stays silent from `code`
    // upward, so the handshake stops at the first silent step.
    auto silentFrom = [](uint8_t code) {
        return [code](const CommandFrame& c, int) -> std::optional<std::string> {
            if (c.CID2 >= code) return std::nullopt;
            return test::StandardReply(c);
        };
    };
    // Only the command `code` receives the error reply `reply`; every other command gets its
    // standard answer.
    auto errorTo = [](uint8_t code, uint8_t reply) {
        return [code, reply](const CommandFrame& c, int) -> std::optional<std::string> {
            if (c.CID2 == code) return ReplyFrame(reply);
            return test::StandardReply(c);
        };
    };
    // The elapsed times combine 30 ms per answer with a 1000 ms wait. For example, a silent second
    // link takes 30 + 1000 = 1030 ms. An error reply ends its step at once, after 30 or 60 ms.
    const Case cases[] = {
        {"no first reply",
         silentFrom(cmd::kFirstLink),
         {kFirstLinkFrame},
         {},
         1000,
         1},
        {"no second reply",
         silentFrom(cmd::kSecondLink),
         {kFirstLinkFrame, kSecondLinkFrame},
         {},
         1030,
         2},
        {"error reply to the first link",
         errorTo(cmd::kFirstLink, 7),
         {kFirstLinkFrame},
         {"Start Check Error"},
         30,
         1},
        {"error reply to the second link",
         errorTo(cmd::kSecondLink, 3),
         {kFirstLinkFrame, kSecondLinkFrame},
         {"Receive Check Error"},
         60,
         2},
    };
    for (const auto& c : cases) {
        LinkRig rig;
        rig.device.answer = c.answer;
        // Updating is set and the two controls are disabled, so the checks below show that a
        // failure clears Updating and leaves the panel untouched.
        rig.state.Updating = true;
        rig.panel.SetEnabled(Control::TeCheckBox5, false);
        rig.panel.SetEnabled(Control::BitBtn1, false);
        rig.panel.log.clear();
        EXPECT_EQ(rig.commands.LinkHandshake(), c.step) << c.name;
        EXPECT_EQ(rig.device.frames, c.frames) << c.name;
        EXPECT_EQ(rig.prompts.shown, c.messages) << c.name;
        EXPECT_EQ(rig.loop.Now(), c.elapsedMs) << c.name;
        EXPECT_FALSE(rig.state.Linked) << c.name;
        EXPECT_FALSE(rig.state.Updating) << c.name;
        EXPECT_EQ(rig.state.PendingCommand, 0) << c.name;
        EXPECT_TRUE(rig.panel.log.empty()) << c.name;
    }
}

TEST_F(DeviceCommandsTest, TheServiceCommandsPutTheirFramesOnTheWire) {
    service.EncryptClick();
    service.DecryptClick();
    commands.ReadEncryptionFlag();
    service.ReadVersionClick();
    // Encrypt sends the flag byte 01 and decrypt sends 00; the read and version frames carry no
    // INFO.
    EXPECT_EQ(device.frames, (std::vector<std::string>{"~00000084E00201FD3C\r", "~00000084E00200FD3D\r",
                                                       "~000000850000FDB3\r", "~000000860000FDB2\r"}));
    // Answered: the only message is the version the receive path shows.
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Update Time\uFF1A2019-7-9 12:30:0, Version\uFF1A1.8"});
    EXPECT_EQ(panel.Caption(), "1");
}

// Each of the four commands runs the full 1000 ms wait, 4000 ms in all. On its own,
// ReadEncryptionFlag returns false without a message, so only three messages appear.
TEST_F(DeviceCommandsTest, UnansweredServiceCommandsTellTheUserAndChangeNothingElse) {
    device.answer = [](const CommandFrame&, int) { return std::nullopt; };
    state.Linked = true;
    state.Updating = true;
    service.EncryptClick();
    service.DecryptClick();
    EXPECT_FALSE(commands.ReadEncryptionFlag());
    service.ReadVersionClick();
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{
                                 "Can Not Receive write encryption Command ACK",
                                 "Can Not Receive write encryption Command ACK",
                                 "接收不到读版本命令的回应",
                             }));
    EXPECT_EQ(loop.Now(), 4000u);
    // An unanswered service command leaves Linked and Updating as they were, unlike a failed
    // handshake.
    EXPECT_TRUE(state.Linked);
    EXPECT_TRUE(state.Updating);
    EXPECT_TRUE(panel.log.empty());
}

TEST_F(DeviceCommandsTest, AnUnansweredSecondLinkOfADeviceBegunLinkResetsTheState) {
    device.answer = [](const CommandFrame&, int) { return std::nullopt; };
    state.ModuleConnected = true;
    // When the device began the link, only the second link frame is sent; its failure clears
    // ModuleConnected along with Linked.
    commands.AnswerDeviceLink();
    EXPECT_EQ(device.frames, std::vector<std::string>{kSecondLinkFrame});
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Can Not Receive Second_Link Command ACK"});
    EXPECT_FALSE(state.Linked);
    EXPECT_FALSE(state.ModuleConnected);
    EXPECT_EQ(state.PendingCommand, 0);
    EXPECT_TRUE(panel.log.empty());  // unlike the handshake, no control is touched
}

TEST_F(DeviceCommandsTest, AFailedFlagReadAfterADeviceBegunLinkStillLinks) {
    device.answer = [](const CommandFrame& c, int) -> std::optional<std::string> {
        if (c.CID2 == cmd::kReadEncryption) return std::nullopt;
        return test::StandardReply(c);
    };
    commands.AnswerDeviceLink();
    // Here the failed flag read does show its message, and it does not undo the link.
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{"Detected Hardware Update Requirement",
                                                       "Can Not Receive read encryption Command ACK"}));
    EXPECT_TRUE(state.Linked);
}

}  // namespace
}  // namespace qxr
