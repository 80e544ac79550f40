/*
 * Tests the module connect click, driven through the shared link rig. A simulated module answers
 * only the first-link frame, and only at one chosen rate. The tests check four things: the address
 * byte and CRC on each frame, which rates each product kind tries and which rate and channel it
 * keeps, the 21-byte answer rule, and how addresses that are out of range or not numbers are
 * refused. Each table case builds a fresh rig so no state carries between cases.
 */
#include <gtest/gtest.h>

#include "../protocol/LinkHarness.h"
#include "update/Crc16Modbus.h"
#include "update/ModuleConnect.h"

namespace qxr {
namespace {

using test::Bytes;

// The second line names the address tried and where it is set.
const std::string kTimeoutText =
    "Link Timeout\uFF0CTest Connection\nNo module answered at address 0: check the module's address and "
    "choose it in the Module Address box.";
const std::vector<std::string> kConnectLocked = {"TeCheckBox5", "Bt_Update", "CheckBox1", "CheckBox2",
                                                 "BitBtn2",     "Bt_Open",   "kpl",       "rvn",
                                                 "maq7",        "mkq7",      "hive5",     "ComboBox1"};

// The online active mode is chosen; the module answers a first-link frame at `answerBaud`.
struct ModuleRig : test::LinkRig {
    // Online active mode, address 0 and a port at 57600 are the defaults. The baud log is cleared
    // so a test sees only rate changes made by the click.
    ModuleRig() {
        ChooseMode(true);
        panel.SetText(Control::ComboBox1, "0");
        com.SetBaudRate(57600);
        com.baudLog.clear();
    }

    void ModuleAnswersAt(uint32_t answerBaud, std::string answer = {}) {
        // The first-link frame is answered only at `answerBaud`. The second-link frame never
        // matches, and neither does any frame when `answerBaud` is 0.
        device.moduleAnswer = [answerBaud, answer](const std::string& frame,
                                                   uint32_t baud) -> std::optional<std::string> {
            if (baud != answerBaud || frame.substr(1, 18) != kFirstLinkPayload) return std::nullopt;
            if (!answer.empty()) return answer;
            // The default answer echoes the frame's address byte and adds 20 bytes, giving the 21
            // bytes a connect needs.
            return frame.substr(0, 1) + std::string(20, '\x22');
        };
    }
};

class ModuleConnectTest : public ::testing::Test, protected ModuleRig {};

TEST(ModuleFrames, EachAddressCarriesItsCrc) {
    // This pins the standard CRC-16/MODBUS check value, so a wrong table or bit order fails here
    // before any frame is compared.
    EXPECT_EQ(Crc16Modbus(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x4B37);
    struct Case {
        const char* address;
        std::string firstCrc;
        std::string secondCrc;
    };
    const Case cases[] = {
        {"0", Bytes({0x05, 0xCC}), Bytes({0x51, 0xF9})},
        {"1", Bytes({0x38, 0x30}), Bytes({0x6C, 0x05})},
        {"5", Bytes({0xC9, 0x00}), Bytes({0x9D, 0x35})},
        {"63", Bytes({0x1D, 0xDD}), Bytes({0x49, 0xE8})},
    };
    for (const auto& c : cases) {
        ModuleRig rig;
        rig.selection.ProductKind = 2;
        rig.panel.SetText(Control::ComboBox1, c.address);
        rig.ModuleAnswersAt(9600);
        rig.connectButton.Click();
        ASSERT_EQ(rig.com.writes.size(), 2u) << c.address;
        // The address text becomes one raw byte: "63" is sent as 0x3F.
        const std::string address(1, static_cast<char>(std::stoi(c.address)));
        EXPECT_EQ(rig.com.writes[0], address + std::string(kFirstLinkPayload) + c.firstCrc) << c.address;
        EXPECT_EQ(rig.com.writes[1], address + std::string(kSecondLinkPayload) + c.secondCrc) << c.address;
    }
    EXPECT_EQ(ModuleFrame(0, kFirstLinkPayload)[0], 0x00);
    // The module payloads must equal the frames the protocol harness builds for the same link
    // commands.
    EXPECT_EQ(std::string(kFirstLinkPayload), test::ReplyFrame(cmd::kFirstLink));
    EXPECT_EQ(std::string(kSecondLinkPayload), test::ReplyFrame(cmd::kSecondLink));
}

TEST(ModuleConnectOutcomes, TheKindDecidesTheRatesAndTheChannel) {
    struct Case {
        const char* name;
        uint8_t kind;
        uint32_t answerBaud;  // 0: the module never answers
        std::vector<uint32_t> writeBauds;
        std::vector<uint64_t> writeTimes;
        uint32_t finalBaud;
        bool connected;
        uint8_t channel;
        bool timeoutShown;
        // The module and its rate, and the update's where it differs.
        const char* statusLine;
    };
    // Kind 5 tries 57600 first and moves to 115200 after a silent second. The channel it records
    // tells which rate answered: 1 for 57600, 2 for 115200, 0 for neither. Kind 1 switches to
    // 19200 after connecting, and the other answering kinds switch to 57600.
    const Case cases[] = {
        {"kind 1 answers", 1, 9600, {9600, 9600}, {0, 530}, 19200, true, 2, false,
         "Module 0 connected at 9600, update at 19200 baud"},
        {"kind 0 answers", 0, 9600, {9600, 9600}, {0, 530}, 57600, true, 2, false,
         "Module 0 connected at 9600, update at 57600 baud"},
        {"kind 2 answers", 2, 9600, {9600, 9600}, {0, 530}, 57600, true, 2, false,
         "Module 0 connected at 9600, update at 57600 baud"},
        {"kind 4 answers", 4, 9600, {9600, 9600}, {0, 530}, 57600, true, 2, false,
         "Module 0 connected at 9600, update at 57600 baud"},
        {"kind 3 silent", 3, 0, {9600}, {0}, 9600, false, 2, true, ""},
        {"kind 5 inner", 5, 57600, {57600, 57600}, {0, 530}, 57600, true, 1, false, "Module 0 connected at 57600 baud"},
        {"kind 5 wifi", 5, 115200, {57600, 115200, 115200}, {0, 1000, 1530}, 115200, true, 2, false,
         "Module 0 connected at 115200 baud"},
        {"kind 5 silent", 5, 0, {57600, 115200}, {0, 1000}, 115200, false, 0, true, ""},
    };
    for (const auto& c : cases) {
        ModuleRig rig;
        rig.selection.ProductKind = c.kind;
        // Kind 5 starts from another channel than the one it should record; the others keep theirs.
        rig.selection.CommChannel = c.kind == 5 && c.channel != 1 ? 1 : 2;
        rig.ModuleAnswersAt(c.answerBaud);
        rig.connectButton.Click();
        EXPECT_EQ(rig.com.writeBauds, c.writeBauds) << c.name;
        EXPECT_EQ(rig.device.writeTimes, c.writeTimes) << c.name;
        EXPECT_EQ(rig.com.BaudRate(), c.finalBaud) << c.name;
        EXPECT_EQ(rig.state.ModuleConnected, c.connected) << c.name;
        EXPECT_EQ(rig.selection.CommChannel, c.channel) << c.name;
        EXPECT_EQ(rig.panel.Text(Control::StatusLine), c.statusLine) << c.name;
        EXPECT_EQ(rig.prompts.shown,
                  c.timeoutShown ? std::vector<std::string>{kTimeoutText} : std::vector<std::string>{})
            << c.name;
        // The module's answer arrives 30 ms after a frame; a silent poll waits its full second.
        const uint64_t end =
            c.connected ? c.writeTimes.back() + (c.kind == 5 ? 0 : 20) : c.writeTimes.back() + 1000;
        // Kind 1 writes at 0 and 530 and ends at 550. Kind 5 through wifi ends at its last write,
        // 1530. A silent kind 5 ends at 1000 + 1000 = 2000.
        EXPECT_EQ(rig.loop.Now(), end) << c.name;
        // However the connect ends, the click leaves no link open and no command pending.
        EXPECT_FALSE(rig.state.Linked) << c.name;
        EXPECT_EQ(rig.state.PendingCommand, 0) << c.name;
    }
}

TEST_F(ModuleConnectTest, TheControlsAreLockedAndUnlockedInOrder) {
    selection.ProductKind = 2;
    ModuleAnswersAt(9600);
    connectButton.Click();
    // Controls are disabled in this order before the first frame, then enabled again in the same
    // order.
    EXPECT_EQ(LogWith("disable:"), kConnectLocked);
    EXPECT_EQ(LogWith("enable:"), kConnectLocked);
    EXPECT_EQ(panel.log.size(), 2 * kConnectLocked.size());  // Connect and the port box stay enabled
}

TEST_F(ModuleConnectTest, AnAnswerFromAnEarlierConnectDoesNotCount) {
    selection.ProductKind = 2;
    // No module answer is set, so only this stale value could make the click connect. A full
    // one-second poll ending in the timeout shows it was not read as an answer.
    state.ModuleReply = 17;  // left by an earlier connect
    connectButton.Click();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{kTimeoutText});
    EXPECT_FALSE(state.ModuleConnected);
    EXPECT_EQ(loop.Now(), 1000u);
}

TEST(ModuleConnectAnswers, OnlyTwentyOneBytesFromTheChosenAddressAnswerThePoll) {
    struct Case {
        const char* name;
        bool activeMode;
        std::string answer;
        bool connected;
    };
    const Case cases[] = {
        {"the chosen address", true, "\x07" + std::string(20, 'x'), true},
        {"twenty bytes", true, "\x07" + std::string(19, 'x'), false},
        {"twenty-two bytes", true, "\x07" + std::string(21, 'x'), false},
        {"another address", true, "\x08" + std::string(20, 'x'), false},
        {"online active mode not chosen", false, "\x07" + std::string(20, 'x'), false},
    };
    for (const auto& c : cases) {
        ModuleRig rig;
        rig.selection.ProductKind = 3;
        // With the online active mode not chosen, even a correct answer must not connect.
        rig.ChooseMode(c.activeMode);
        rig.panel.SetText(Control::ComboBox1, "7");
        rig.ModuleAnswersAt(9600, c.answer);
        rig.connectButton.Click();
        EXPECT_EQ(rig.state.ModuleConnected, c.connected) << c.name;
        // A prompt appears exactly when the connect fails.
        EXPECT_EQ(rig.prompts.shown.empty(), c.connected) << c.name;
    }
}

TEST(ModuleConnectAddress, AnAddressOutsideZeroTo63IsRefusedBeforeAnythingHappens) {
    // 256 would become address 0 if cut to a byte, and -1 would become 255. Both must be refused
    // by value.
    for (const char* text : {"64", "-1", "255", "256"}) {
        ModuleRig rig;
        rig.panel.SetText(Control::ComboBox1, text);
        rig.connectButton.Click();
        EXPECT_EQ(rig.prompts.shown,
                  std::vector<std::string>{"The module address " + std::string(text) +
                                           " is out of range: choose an address from 0 to 63."})
            << text;
        // The refusal comes before any frame, control lock or rate change.
        EXPECT_TRUE(rig.com.writes.empty()) << text;
        EXPECT_TRUE(rig.panel.log.empty()) << text;
        EXPECT_TRUE(rig.com.baudLog.empty()) << text;
    }
}

TEST_F(ModuleConnectTest, AnAddressThatIsNotANumberEndsTheClickWithItsError) {
    panel.SetText(Control::ComboBox1, "x1");
    try {
        // Click must let the address parse error escape. Reaching the next line means nothing was
        // thrown.
        connectButton.Click();
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_STREQ(error.what(), "'x1' is not a valid integer value");
    }
    EXPECT_TRUE(com.writes.empty());
    EXPECT_TRUE(panel.log.empty());
}

TEST_F(ModuleConnectTest, SendModuleFrameTakesOnlyALinkCommandFrame) {
    // The connector is built directly on the rig's pieces, so SendModuleFrame is checked without
    // the click's address and mode checks.
    LinkContext link{state, com, loop, exchange, observer};
    ModuleConnect connect{link};
    // A payload that is not a link command is refused before anything is written.
    EXPECT_FALSE(connect.SendModuleFrame(5, "~0000"));
    EXPECT_TRUE(com.writes.empty());
    EXPECT_TRUE(connect.SendModuleFrame(5, kSecondLinkPayload));
    // This must match the address-5 row of the CRC table above.
    EXPECT_EQ(com.writes.at(0), "\x05" + std::string(kSecondLinkPayload) + Bytes({0x9D, 0x35}));
}

}  // namespace
}  // namespace qxr
