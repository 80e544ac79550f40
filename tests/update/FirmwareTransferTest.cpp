#include <gtest/gtest.h>

#include <map>
#include <set>

#include "../protocol/LinkHarness.h"
#include "PacketText.h"
#include "TempDir.h"
#include "image/PacketFile.h"
#include "update/FirmwareTransfer.h"

namespace qxr {
namespace {

using test::ReplyFrame;

const std::vector<std::string> kRunLocked = {
    "TeCheckBox5", "BitBtn1", "Bt_Update",   "CheckBox1", "CheckBox2", "BitBtn2", "Bt_Open", "kpl",
    "rvn",         "maq7",    "mkq7",        "ComboBox1", "hive5",     "TeComboBox1",
    // the channel boxes: a channel changed mid-run would change the line's rate under the transfer
    "wifiup",      "innerup",
    // a service command would queue behind the run
    "ReadVersionButton"};
// The second box of a failure says what to do.
const std::string kLinkAdvice =
    "\nCheck the port, the cable and the product's power, then press Update again (in the passive mode, "
    "reset the product when the window asks for it).";
const std::string kUpdateAdvice =
    "\nPress Update again to send the whole image anew; if it fails again, check the cable and the port.";

std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

std::vector<uint8_t> Info(const CommandFrame& frame) {
    return {frame.INFO.begin(), frame.INFO.begin() + frame.LENID / 2};
}

std::vector<uint8_t> Header(const CommandFrame& frame) {
    return {frame.INFO.begin(), frame.INFO.begin() + 4};
}

// An update run in a folder of its own, in passive mode, with a file imported and version 1.8.
struct TransferRig : test::LinkRig {
    TransferRig() {
        panel.SetChecked(Control::CheckBox2, true);
        panel.SetText(Control::Mm_Path, "/images/KPL_V18.hex");
        selection.ImportAccepted = true;  // as an import that passed leaves it
        selection.AcceptedPathText = "/images/KPL_V18.hex";
        panel.SetText(Control::Ed_Ver, "1.8");
        panel.log.clear();
        localClock = [this] {
            ++clockReadings;
            return clock;
        };
    }

    // Writes the packet file of an image of `size` bytes and records the size as the import does.
    std::vector<uint8_t> Import(int32_t size) {
        auto image = test::ImageBytes(size);
        dir.Write(kPacketFileName, test::PacketText(image));
        selection.CodeSize = size;
        selection.AcceptedPacketDigest = PacketDigest(LoadPacketFile(kPacketFileName, size));
        return image;
    }

    // The data packets the device received.
    std::vector<CommandFrame> Packets() const {
        std::vector<CommandFrame> packets;
        for (const auto& c : device.commands)
            if (c.CID2 == cmd::kDataPacket) packets.push_back(c);
        return packets;
    }

    // The commands and frames the device received, syncs left out: the transfer closes every data
    // frame with a read of the flag or the version, which tests of its course need not spell.
    static bool IsSync(const CommandFrame& c) { return c.CID2 == cmd::kReadEncryption || c.CID2 == cmd::kReadVersion; }
    std::vector<CommandFrame> CommandsWithoutSyncs() const {
        std::vector<CommandFrame> commands;
        for (const auto& c : device.commands)
            if (!IsSync(c)) commands.push_back(c);
        return commands;
    }
    std::vector<uint8_t> CodesWithoutSyncs() const {
        std::vector<uint8_t> codes;
        for (const auto& c : CommandsWithoutSyncs()) codes.push_back(c.CID2);
        return codes;
    }
    std::vector<std::string> FramesWithoutSyncs() const {
        std::vector<std::string> frames;
        for (size_t i = 0; i < device.commands.size(); ++i)
            if (!IsSync(device.commands[i])) frames.push_back(device.frames[i]);
        return frames;
    }

    size_t CountOf(uint8_t code) const {
        const auto codes = device.Codes();
        return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
    }

    void ExpectRunEnded() const {
        EXPECT_FALSE(state.Updating);
        EXPECT_FALSE(state.Linked);
        EXPECT_EQ(LogWith("disable:"), kRunLocked);
        const auto enabled = LogWith("enable:");
        ASSERT_GE(enabled.size(), kRunLocked.size());
        EXPECT_EQ(std::vector<std::string>(enabled.end() - kRunLocked.size(), enabled.end()), kRunLocked);
        EXPECT_FALSE(panel.IsVisible(Control::Label6));
        // The bar keeps where the run stopped until the next run begins, with no time left to count.
        EXPECT_EQ(panel.Progress(), panel.progress.empty() ? 0 : panel.progress.back());
        EXPECT_TRUE(panel.progressEnded);
    }

    test::TempDir dir;
    std::tm clock = LocalTime(2019, 7, 9, 13, 45, 30);
    int clockReadings = 0;
};

class FirmwareTransferTest : public ::testing::Test, protected TransferRig {};

TEST_F(FirmwareTransferTest, AnImageOf3000BytesGoesOutInThreePacketsWithFinishAndEnd) {
    const auto image = Import(3000);
    updateButton.Click();

    // One sync after the link asks whether the product answers them; then one right behind each data
    // frame, reading the flag and the version in turn.
    EXPECT_EQ(device.Codes(),
              (std::vector<uint8_t>{0x80, 0x81, 0x85, 0x82, 0x86, 0x82, 0x85, 0x82, 0x86, 0x83, 0x87}));
    const auto packets = Packets();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(Header(packets[0]), (std::vector<uint8_t>{0x03, 0x00, 0x01, 0x00}));
    EXPECT_EQ(Header(packets[1]), (std::vector<uint8_t>{0x03, 0x00, 0x02, 0x00}));
    EXPECT_EQ(Header(packets[2]), (std::vector<uint8_t>{0x03, 0x00, 0x03, 0x00}));
    EXPECT_EQ(packets[0].LENID, 2056);
    EXPECT_EQ(packets[1].LENID, 2056);
    EXPECT_EQ(packets[2].LENID, 1912);
    std::vector<uint8_t> received;
    for (const auto& p : packets)
        received.insert(received.end(), p.INFO.begin() + 4, p.INFO.begin() + p.LENID / 2);
    EXPECT_EQ(received, image);

    EXPECT_EQ(panel.progress, (std::vector<int>{0, 34, 68, 100}));
    EXPECT_EQ(panel.captions, (std::vector<std::string>{"34", "68", "100"}));
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Update Complete,Amount of Code: 3000"});
    EXPECT_TRUE(panel.IsVisible(Control::PB_Update));
    EXPECT_EQ(state.PendingCommand, 0);
    // The end command is not awaited: the run ends with the finish acknowledgement. Each data frame
    // takes its line time to reach the product (2074, 2074 and 1930 characters at 57600 baud); a sync
    // behind it is answered right after it, so only the one after the link costs time.
    EXPECT_EQ(loop.Now(), 7u * device.delayMs + 361 + 361 + 336);
    ExpectRunEnded();
}

TEST_F(FirmwareTransferTest, TheFinishCarriesOneReadingOfTheClockAndTheVersion) {
    Import(10);
    updateButton.Click();
    const CommandFrame finish = CommandsWithoutSyncs().at(3);
    ASSERT_EQ(finish.CID2, cmd::kFinish);
    EXPECT_EQ(finish.LENID, 16);
    EXPECT_EQ(Info(finish), (std::vector<uint8_t>{0x13, 0x07, 0x09, 0x0D, 0x2D, 0x1E, 0x01, 0x08}));
    EXPECT_EQ(clockReadings, 1);
    EXPECT_EQ(FramesWithoutSyncs().at(4), "~000000870000FDB1\r");
}

TEST(FirmwareTransferVersion, TheVersionTextGivesTheLastTwoFinishBytes) {
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"1.8", {1, 8}}, {"2.10", {2, 10}}, {" 0.0 ", {0, 0}}, {"255.255", {255, 255}}, {"01.08", {1, 8}}};
    for (const auto& [text, bytes] : cases) {
        TransferRig rig;
        rig.Import(1);
        rig.panel.SetText(Control::Ed_Ver, text);
        rig.updateButton.Click();
        const CommandFrame finish = rig.CommandsWithoutSyncs().at(3);
        EXPECT_EQ(std::vector<uint8_t>(finish.INFO.begin() + 6, finish.INFO.begin() + 8), bytes) << text;
    }
}

TEST(FirmwareTransferBlocks, TheBlockCountIsTheImageSizeInBlocksRoundedUp) {
    const std::pair<int32_t, std::vector<uint8_t>> cases[] = {
        {1, {0x01, 0x00}}, {1024, {0x01, 0x00}}, {1025, {0x02, 0x00}}, {262144, {0x00, 0x01}}};
    for (const auto& [size, count] : cases) {
        TransferRig rig;
        rig.Import(size);
        rig.updateButton.Click();
        const auto packets = rig.Packets();
        ASSERT_EQ(packets.size(), static_cast<size_t>((size + 1023) / 1024)) << size;
        for (const auto& p : packets)
            EXPECT_EQ(std::vector<uint8_t>(p.INFO.begin(), p.INFO.begin() + 2), count) << size;
        EXPECT_EQ(std::vector<uint8_t>(packets.back().INFO.begin() + 2, packets.back().INFO.begin() + 4),
                  (std::vector<uint8_t>{static_cast<uint8_t>(packets.size() & 0xFF),
                                        static_cast<uint8_t>(packets.size() >> 8)}))
            << size;
    }
}

TEST_F(FirmwareTransferTest, AnOddWordSendsItsWholePairsOnly) {
    dir.Write(kPacketFileName, "0a1B2");
    selection.CodeSize = 2;
    selection.AcceptedPacketDigest = PacketDigest(LoadPacketFile(kPacketFileName, 2));
    updateButton.Click();
    const auto packets = Packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].LENID, 12);
    EXPECT_EQ(Info(packets[0]), (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x00, 0x0A, 0x1B}));
    EXPECT_EQ(FramesWithoutSyncs().at(2), "~00000082400C010001000A1BFB39\r");
}

// The first packet's first three sends never reach the product; its fourth is answered. The sync
// right behind each lost send is answered with nothing before it, which proves the send unanswered:
// the packet goes again at once, and the next packet owes nothing.
TEST_F(FirmwareTransferTest, APacketLostThreeTimesGoesAgainAtEachSyncAndTheNextOwesNothing) {
    Import(2048);
    device.answer = [](const CommandFrame& c, int nth) -> std::optional<std::string> {
        if (c.CID2 == cmd::kDataPacket && nth < 3) return std::nullopt;
        return test::StandardReply(c);
    };
    updateButton.Click();
    const auto packets = Packets();
    ASSERT_EQ(packets.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(packets[i].INFO[2], i < 4 ? 1 : 2) << i;
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Update Complete,Amount of Code: 2048\n"
                                                      "3 packets went again: more than a fit line needs (1 in "
                                                      "1000). Check the cable and the baud rate."});
    // Link, its sync, five data frames each answered (or its sync) 361 + 30 ms after it, the finish.
    constexpr uint32_t kReplyMs = 361 + 30;
    EXPECT_EQ(loop.Now(), 3u * 30 + 5 * kReplyMs + 30);
}

TEST_F(FirmwareTransferTest, APacketNeverAcknowledgedFailsTheRunAfterFourSendings) {
    Import(3000);
    device.answer = [](const CommandFrame& c, int nth) -> std::optional<std::string> {
        if (c.CID2 == cmd::kDataPacket && nth >= 1) return std::nullopt;  // the second packet is lost
        return test::StandardReply(c);
    };
    updateButton.Click();
    EXPECT_EQ(CodesWithoutSyncs(), (std::vector<uint8_t>{0x80, 0x81, 0x82, 0x82, 0x82, 0x82, 0x82}));
    const auto frames = FramesWithoutSyncs();
    for (size_t i = 1; i < Packets().size(); ++i) EXPECT_EQ(frames[2 + i], frames[3]) << i;
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{
                                 "Update Failed",
                                 "Update Failed!\npacket 2 of 3 not acknowledged after 4 attempts" + kUpdateAdvice}));
    // Each lost send is proved unanswered by its sync as soon as the frame is through, not after 5 s.
    EXPECT_EQ(loop.Now(), 3u * 30 + 5u * (361 + 30));
    EXPECT_EQ(panel.captions, std::vector<std::string>{"34"});
    ExpectRunEnded();
}

TEST_F(FirmwareTransferTest, AnUnacknowledgedFinishFailsTheRunWithoutTheEndCommand) {
    Import(100);
    device.answer = [](const CommandFrame& c, int) -> std::optional<std::string> {
        if (c.CID2 == cmd::kFinish) return std::nullopt;
        return test::StandardReply(c);
    };
    updateButton.Click();
    EXPECT_EQ(CodesWithoutSyncs(), (std::vector<uint8_t>{0x80, 0x81, 0x82, 0x83}));
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Update Failed!\nfinish not acknowledged: every packet was "
                                                      "acknowledged; the product may hold the whole image but did "
                                                      "not confirm it"});
    ExpectRunEnded();
}

TEST(FirmwareTransferErrors, AnErrorReplyEndsTheRunAtOnce) {
    struct Case {
        const char* name;
        uint8_t failingCode;
        int failingNth;
        uint8_t reply;
        std::vector<uint8_t> codes;
        std::string deviceMessage;
        std::string cause;  // the failure box's second line: the command the device refused
    };
    const Case cases[] = {
        {"second packet, receive check",
         cmd::kDataPacket,
         1,
         3,
         {0x80, 0x81, 0x82, 0x82},
         std::string("Receive Check Error\n") + kDamagedFrameCause,
         std::string("device error 3 (Receive Check Error) at packet 2 of 3\n") + kDamagedFrameCause},
        {"first packet, start check",
         cmd::kDataPacket,
         0,
         7,
         {0x80, 0x81, 0x82},
         "Start Check Error",
         "device error 7 (Start Check Error) at packet 1 of 3"},
        {"finish, flash check",
         cmd::kFinish,
         0,
         4,
         {0x80, 0x81, 0x82, 0x82, 0x82, 0x83},
         "Flash Check Error",
         "device error 4 (Flash Check Error) at the finish command"},
    };
    for (const auto& c : cases) {
        TransferRig rig;
        rig.Import(3000);
        rig.device.answer = [&c](const CommandFrame& command, int nth) -> std::optional<std::string> {
            if (command.CID2 == c.failingCode && nth == c.failingNth) return ReplyFrame(c.reply);
            return test::StandardReply(command);
        };
        rig.updateButton.Click();
        EXPECT_EQ(rig.CodesWithoutSyncs(), c.codes) << c.name;
        EXPECT_EQ(rig.prompts.shown, (std::vector<std::string>{c.deviceMessage, "Update Failed!\n" + c.cause}))
            << c.name;
        // No wait runs into its time-out: each reply comes 30 ms after its frame is through (the sync
        // after the link one more; those behind data frames are answered with them).
        uint64_t lineMs = 0;
        for (const std::string& frame : rig.device.frames)
            if (frame.size() > 100) lineMs += FrameLineTimeMs(frame.size(), 57600);
        EXPECT_EQ(rig.loop.Now(), (c.codes.size() + 1) * 30 + lineMs) << c.name;
        rig.ExpectRunEnded();
    }
}

TEST_F(FirmwareTransferTest, AnEstablishedLinkSkipsTheHandshake) {
    Import(10);
    state.Linked = true;
    updateButton.Click();
    EXPECT_EQ(CodesWithoutSyncs(), (std::vector<uint8_t>{0x82, 0x83, 0x87}));
    ExpectRunEnded();
}

TEST_F(FirmwareTransferTest, AFailedLinkIsReportedAndUnlocksTheWindow) {
    Import(10);
    device.answer = [](const CommandFrame&, int) { return std::nullopt; };
    updateButton.Click();
    EXPECT_EQ(device.Codes(), std::vector<uint8_t>{0x80});
    EXPECT_EQ(prompts.shown,
              (std::vector<std::string>{"Can Not Receive FIRST_Link Command ACK", "Link Failed!" + kLinkAdvice}));
    std::vector<std::string> enabled = {"TeCheckBox5", "BitBtn1", "TeCheckBox5", "BitBtn1"};
    enabled.insert(enabled.end(), kRunLocked.begin(), kRunLocked.end());
    EXPECT_EQ(LogWith("enable:"), enabled);
    ExpectRunEnded();
}

// The passive update gives the technician time to reset the product: the first link goes again,
// each try with its usual second, and the status line counts down.
TEST_F(FirmwareTransferTest, APassiveUpdateKeepsTryingTheFirstLinkWhileTheProductIsReset) {
    Import(10);
    updateButton.SetResetWait(std::chrono::seconds(10));
    // Reset after 3.5 s: from then on it answers.
    device.answer = [this](const CommandFrame& c, int) -> std::optional<std::string> {
        if (loop.Now() < 3500) return std::nullopt;
        return test::StandardReply(c);
    };
    updateButton.Click();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Update Complete,Amount of Code: 10"});
    EXPECT_EQ(CountOf(cmd::kFirstLink), 5u);
    EXPECT_EQ(device.writeTimes.front(), 0u);
    EXPECT_EQ(device.writeTimes[4], 4000u);
    EXPECT_EQ(
        panel.texts[Control::StatusLine],
        (std::vector<std::string>{"Reset the product now (10 s left)", "Reset the product now (9 s left)",
                                  "Reset the product now (8 s left)", "Reset the product now (7 s left)",
                                  "Reset the product now (6 s left)", "", ""}));
    ExpectRunEnded();
}

// Stop, shown beside Update while a run goes on, ends it at its next wait as a close would, and the
// box says it was Stop; the button goes when the run is over.
TEST_F(FirmwareTransferTest, StopEndsTheRunAtItsNextWait) {
    Import(3000);
    bool shownDuringTheRun = false;
    uint64_t stoppedAt = 0;
    device.answer = [&](const CommandFrame& c, int nth) -> std::optional<std::string> {
        if (c.CID2 == cmd::kDataPacket && nth == 1) {
            shownDuringTheRun = panel.IsVisible(Control::StopButton);
            stoppedAt = loop.Now();
            loop.Schedule(100, [this] { updateButton.StopClick(); });
            return std::nullopt;
        }
        return test::StandardReply(c);
    };
    updateButton.Click();
    EXPECT_TRUE(shownDuringTheRun);
    EXPECT_LT(loop.Now() - stoppedAt, 1000u) << "the run waited for its time-out";
    EXPECT_EQ(CountOf(cmd::kDataPacket), 2u);
    EXPECT_EQ(CountOf(cmd::kFinish), 0u);
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Update Failed!\nStopped at packet 2 of 3 with Stop: the "
                                                      "product needs a new update."});
    EXPECT_FALSE(panel.IsVisible(Control::StopButton));
    ExpectRunEnded();
}

// The bar of the run before must not read as this run's progress while the product is reset.
TEST_F(FirmwareTransferTest, TheBarIsClearedWhenTheNextRunWaitsForTheReset) {
    Import(3000);
    updateButton.Click();
    ASSERT_EQ(panel.Progress(), 100);
    updateButton.SetResetWait(std::chrono::seconds(10));
    const uint64_t secondRunStart = loop.Now();
    std::vector<int> barWhileWaiting;
    device.answer = [&](const CommandFrame& c, int) -> std::optional<std::string> {
        if (loop.Now() < secondRunStart + 2500) {
            barWhileWaiting.push_back(panel.Progress());
            return std::nullopt;
        }
        return test::StandardReply(c);
    };
    updateButton.Click();
    // The first try goes before the first count-down; every try after it sees the bar empty.
    ASSERT_GE(barWhileWaiting.size(), 3u);
    for (size_t i = 1; i < barWhileWaiting.size(); ++i) EXPECT_EQ(barWhileWaiting[i], 0) << i;
    EXPECT_EQ(panel.Progress(), 100);
    EXPECT_EQ(prompts.shown.back(), "Update Complete,Amount of Code: 3000");
}

TEST_F(FirmwareTransferTest, APassiveUpdateGivesUpWhenTheResetWaitIsOver) {
    Import(10);
    updateButton.SetResetWait(std::chrono::seconds(10));
    device.answer = [](const CommandFrame&, int) { return std::nullopt; };
    updateButton.Click();
    EXPECT_EQ(prompts.shown,
              (std::vector<std::string>{"Can Not Receive FIRST_Link Command ACK", "Link Failed!" + kLinkAdvice}));
    EXPECT_EQ(CountOf(cmd::kFirstLink), 10u);
    EXPECT_EQ(loop.Now(), 10000u);
    EXPECT_EQ(panel.texts[Control::StatusLine].back(), "");
    ExpectRunEnded();
}

// A product that refused a try and then begins a link of its own, between two tries, is answered
// with the second link at once, by the same run.
TEST_F(FirmwareTransferTest, AProductsOwnLinkBetweenTwoTriesIsAnsweredByTheRun) {
    Import(10);
    updateButton.SetResetWait(std::chrono::seconds(10));
    device.answer = [](const CommandFrame& c, int nth) -> std::optional<std::string> {
        if (c.CID2 == cmd::kFirstLink && nth == 0) return ReplyFrame(4);
        return test::StandardReply(c);
    };
    loop.Schedule(500, [this] { com.Receive(ReplyFrame(1)); });
    updateButton.Click();
    EXPECT_EQ(CodesWithoutSyncs(), (std::vector<uint8_t>{0x80, 0x81, 0x82, 0x83, 0x87}));
    EXPECT_EQ(device.writeTimes[1], 500u);
    EXPECT_EQ(prompts.shown,
              (std::vector<std::string>{"Flash Check Error", "Update Complete,Amount of Code: 10"}));
    ExpectRunEnded();
}

// The online active mode links through a connected module, which no reset key reaches: one try.
TEST_F(FirmwareTransferTest, TheOnlineActiveModeTriesTheLinkOnce) {
    Import(10);
    updateButton.SetResetWait(std::chrono::seconds(10));
    panel.SetChecked(Control::CheckBox2, false);
    panel.SetChecked(Control::CheckBox1, true);
    selection.ActiveMode = true;
    selection.ModuleConnected = true;
    engine.ChooseMode(UpdateMode::OnlineActive);
    state.ModuleConnected = true;
    device.answer = [](const CommandFrame&, int) { return std::nullopt; };
    updateButton.Click();
    EXPECT_EQ(CountOf(cmd::kFirstLink), 1u);
    EXPECT_EQ(loop.Now(), 1000u);
    EXPECT_EQ(prompts.shown.back(), "Link Failed!" + kLinkAdvice);
    for (const std::string& line : panel.texts[Control::StatusLine])
        EXPECT_EQ(line.rfind("Reset", 0), std::string::npos) << line;
}

TEST_F(FirmwareTransferTest, AnEmptyImageIsRefusedAndNothingIsSent) {
    Import(0);
    updateButton.Click();
    EXPECT_TRUE(device.frames.empty());
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"The file holds no data"});
    EXPECT_FALSE(state.Updating);
    EXPECT_TRUE(panel.log.empty());
}

TEST_F(FirmwareTransferTest, TheLockOrderIsKeptOnEveryControl) {
    Import(10);
    updateButton.Click();
    std::vector<std::string> expected;
    for (const auto& c : kRunLocked) expected.push_back("disable:" + c);
    expected.push_back("enable:TeCheckBox5");
    expected.push_back("enable:BitBtn1");
    for (const auto& c : kRunLocked) expected.push_back("enable:" + c);
    std::vector<std::string> locking;
    for (const auto& line : panel.log)
        if (line.rfind("disable:", 0) == 0 || line.rfind("enable:", 0) == 0) locking.push_back(line);
    EXPECT_EQ(locking, expected);
}

TEST(FirmwareTransferRefusals, ARefusedClickSendsNothingLocksNothingAndIsNoUpdate) {
    struct Case {
        const char* name;
        std::function<void(TransferRig&)> arrange;
        std::string message;  // empty: only the start of it is known here
        std::string start;
    };
    const std::string modeText = "Please Select Update Mode(Passive or Active Update)!";
    const Case cases[] = {
        {"no mode and no file",
         [](TransferRig& r) {
             r.panel.SetChecked(Control::CheckBox2, false);
             r.panel.SetText(Control::Mm_Path, "");
         },
         modeText, ""},
        {"no mode", [](TransferRig& r) { r.panel.SetChecked(Control::CheckBox2, false); }, modeText, ""},
        {"no file", [](TransferRig& r) { r.panel.SetText(Control::Mm_Path, ""); }, "Please Import File!", ""},
        {"packet file missing", [](TransferRig&) { std::filesystem::remove(kPacketFileName); }, "",
         "The packet file "},
        {"packet file from another import", [](TransferRig& r) { r.selection.CodeSize = 1024; }, "",
         "The packet file "},
        {"packet file edited",
         [](TransferRig& r) {
             r.dir.Write(kPacketFileName, "AAXX");
             r.selection.CodeSize = 2;
         },
         "", "The packet file "},
    };
    for (const auto& c : cases) {
        TransferRig rig;
        rig.Import(3000);
        c.arrange(rig);
        rig.panel.log.clear();
        rig.updateButton.Click();
        ASSERT_EQ(rig.prompts.shown.size(), 1u) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(rig.prompts.shown[0], c.message) << c.name;
        }
        EXPECT_EQ(rig.prompts.shown[0].rfind(c.start, 0), 0u) << c.name;
        EXPECT_TRUE(rig.device.frames.empty()) << c.name;
        EXPECT_TRUE(rig.panel.log.empty()) << c.name;
        EXPECT_FALSE(rig.state.Updating) << c.name;
    }
}

TEST(FirmwareTransferRefusals, AVersionThatIsNotTwoNumbersIsRefusedBeforeLinking) {
    for (const char* text : {"", "1", "1.", ".8", "1.256", "256.1", "a.b", "1.8.1", "-1.2", "1 .8", "1,8"}) {
        TransferRig rig;
        rig.Import(10);
        rig.panel.SetText(Control::Ed_Ver, text);
        rig.updateButton.Click();
        EXPECT_EQ(rig.prompts.shown,
                  std::vector<std::string>{"The version \"" + std::string(text) +
                                           "\" in the settings is not valid: enter two numbers from 0 to 255 "
                                           "joined by a point, for example 1.8."})
            << text;
        EXPECT_TRUE(rig.device.frames.empty()) << text;
        EXPECT_TRUE(rig.panel.log.empty()) << text;
        EXPECT_FALSE(rig.state.Updating) << text;
    }
}

TEST_F(FirmwareTransferTest, TheEngineRefusesADamagedOrEmptyImageBeforeSendingAnything) {
    PacketFile damaged;
    damaged.error = PacketFileFault::NotHex;
    PacketFile empty;
    const struct {
        const char* name;
        UpdateImage image;
        const char* reason;
    } cases[] = {
        {"damaged", {&damaged, 10}, "The image is damaged"},
        {"empty", {&empty, 0}, "The file holds no data"},
        {"none", {nullptr, 10}, "The image is damaged"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = engine.RunUpdate(c.image, FirmwareVersion{1, 8}, UpdateMode::Passive);
        EXPECT_EQ(outcome.code, OutcomeCode::Refused) << c.name;
        EXPECT_EQ(outcome.detail, c.reason) << c.name;
    }
    EXPECT_TRUE(device.frames.empty());
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(FirmwareTransferTest, ThePacketFileIsTakenFromTheCurrentFolderAtTheClick) {
    const auto image = Import(10);
    test::TempDir other;  // the current folder now holds no packet file
    updateButton.Click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_NE(prompts.shown[0].find((other.Path() / kPacketFileName).string()), std::string::npos);
    EXPECT_TRUE(device.frames.empty());
}

// The device goes away while packet 2 waits for its acknowledgement: the run ends there and then,
// not when the waits run out, and a lost link is never taken for an acknowledgement.
TEST_F(FirmwareTransferTest, ALostPortEndsTheRunAtOnceAtItsPacket) {
    Import(3000);
    device.answer = [](const CommandFrame& c, int) -> std::optional<std::string> {
        if (c.CID2 == cmd::kDataPacket && c.INFO[2] == 2) return std::nullopt;
        return test::StandardReply(c);
    };
    loop.Schedule(500, [this] { com.LoseDevice("COM7 (/dev/ttyUSB0): the device went away"); });
    Outcome seen;
    updateButton.SetRunObserver([&](const UpdateRun& run) { seen = run.outcome; });
    updateButton.Click();

    EXPECT_EQ(seen.code, OutcomeCode::PortLost);
    EXPECT_EQ(seen.packet, 2);
    EXPECT_EQ(seen.packets, 3);
    EXPECT_LT(loop.Now(), 600u);
    EXPECT_EQ(Packets().size(), 2u);
    EXPECT_EQ(CountOf(cmd::kFinish), 0u);
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Update Failed!\nThe link was lost at packet 2 of 3: "
                                                      "COM7 (/dev/ttyUSB0): the device went away"});
    ExpectRunEnded();
    EXPECT_EQ(panel.Progress(), 34);  // packet 1 of 3 went in: not 0 behind the box
    EXPECT_EQ(DescribeOutcome(seen), "link lost at packet 2 of 3: COM7 (/dev/ttyUSB0): the device went away");
}

}  // namespace
}  // namespace qxr

namespace qxr {
namespace {

// The device flashes packet 1 for longer than the acknowledgement wait, so packet 1 goes twice and
// both sends get answered; packet 2's first send arrives damaged and is refused without an answer.
// An acknowledgement of packet 1 that comes late must not pass for packet 2's.
TEST(FirmwareTransferLateAcks, AnAcknowledgementCountsOnlyForTheSendItAnswers) {
    struct Answer {
        uint32_t afterMs;  // after the send it answers
        uint8_t code;
    };
    struct Case {
        const char* name;
        std::vector<Answer> firstSend;   // packet 1, attempt 1
        std::vector<Answer> secondSend;  // packet 1, attempt 2 (sent at 5000 ms)
        OutcomeCode expected;
    };
    const Case cases[] = {
        {"first answer late, second soon after it", {{5100, 5}}, {{130, 5}}, OutcomeCode::Complete},
        {"both answers together", {{5050, 5}}, {{50, 5}}, OutcomeCode::Complete},
        {"answers 50 ms apart", {{5100, 5}}, {{150, 5}}, OutcomeCode::Complete},
        {"answers 200 ms apart", {{5100, 5}}, {{300, 5}}, OutcomeCode::Complete},
        {"only the late first answer", {{5100, 5}}, {}, OutcomeCode::Complete},
        // A refusal carries no packet number either: it fails the run rather than pass unseen.
        {"a late refusal of the first send", {{5100, 4}}, {{130, 5}}, OutcomeCode::DeviceError},
        {"no answer to either", {}, {}, OutcomeCode::PacketNotAcknowledged},
    };
    for (const Case& c : cases) {
        test::LinkRig rig;
        test::TempDir dir;
        const auto image = test::ImageBytes(3000);
        dir.Write(kPacketFileName, test::PacketText(image));
        const PacketFile file = LoadPacketFile(kPacketFileName, 3000);
        ASSERT_EQ(file.error, PacketFileFault::None);
        std::set<int> accepted;  // packets the device took in
        std::map<int, int> sends;
        uint64_t lastAnswerAt = 0;  // the device answers in the order the frames came
        const auto answerAt = [&](uint32_t afterMs, const std::string& reply) {
            lastAnswerAt = std::max(rig.loop.Now() + afterMs, lastAnswerAt);
            rig.loop.Schedule(static_cast<uint32_t>(lastAnswerAt - rig.loop.Now()),
                              [&rig, reply] { rig.com.Receive(reply); });
        };
        rig.device.answer = [&](const CommandFrame& command, int) -> std::optional<std::string> {
            if (command.CID2 != cmd::kDataPacket) {
                if (auto reply = test::StandardReply(command)) answerAt(30, *reply);
                return std::nullopt;
            }
            const int packet = command.INFO[2];
            const int attempt = ++sends[packet];
            std::vector<Answer> answers = {{30, 5}};
            if (packet == 1) answers = attempt == 1 ? c.firstSend : attempt == 2 ? c.secondSend : std::vector<Answer>{};
            if (packet == 2 && attempt == 1) answers = {};  // its first send came damaged
            for (const Answer& a : answers) {
                if (a.code == 5) accepted.insert(packet);
                answerAt(a.afterMs, ReplyFrame(a.code));
            }
            return std::nullopt;
        };
        const Outcome outcome = rig.engine.RunUpdate(UpdateImage{&file, 3000}, FirmwareVersion{1, 8}, UpdateMode::Passive);
        EXPECT_EQ(outcome.code, c.expected) << c.name << ": " << DescribeOutcome(outcome);
        if (outcome.code == OutcomeCode::Complete) {
            EXPECT_EQ(accepted, (std::set<int>{1, 2, 3})) << c.name;
        }
    }
}

}  // namespace
}  // namespace qxr

namespace qxr {
namespace {

// A reply with one bit flipped in its code: CHKSUM still that of `sentCode`.
std::string FlippedReply(uint8_t sentCode, uint8_t readCode) {
    std::string frame = ReplyFrame(sentCode);
    const std::string code = ReplyFrame(readCode).substr(7, 2);
    frame.replace(7, 2, code);
    return frame;
}

TEST(FirmwareTransferDamagedReplies, ADamagedReplyIsNotActedUponAndTheRetryAsksAgain) {
    struct Case {
        const char* name;
        bool checkReplies;
        std::string damagedAnswer;  // to packet 2's first send; later sends get a good acknowledgement
        bool everySendDamaged;
        OutcomeCode expected;
        int packet2Sends;
        std::string cause;
    };
    const Case cases[] = {
        {"a refusal read as an acknowledgement", true, FlippedReply(4, 5), false, OutcomeCode::Complete, 2, ""},
        {"an acknowledgement read as a refusal", true, FlippedReply(5, 4), false, OutcomeCode::Complete, 2, ""},
        {"a start check error read as an acknowledgement", true, FlippedReply(7, 5), false, OutcomeCode::Complete,
         2, ""},
        {"every answer damaged", true, FlippedReply(5, 4), true, OutcomeCode::PacketNotAcknowledged, 4,
         "4 replies from the device failed their checksum"},
        // Unchecked, as a device with wrong checksums needs it: the damage is acted upon.
        {"unchecked: the refusal passes for an acknowledgement", false, FlippedReply(4, 5), false,
         OutcomeCode::Complete, 1, ""},
        {"unchecked: the acknowledgement passes for a refusal", false, FlippedReply(5, 4), false,
         OutcomeCode::DeviceError, 1, ""},
    };
    for (const Case& c : cases) {
        test::LinkRig rig;
        test::TempDir dir;
        dir.Write(kPacketFileName, test::PacketText(test::ImageBytes(3000)));
        const PacketFile file = LoadPacketFile(kPacketFileName, 3000);
        rig.engine.SetCheckReplies(c.checkReplies);
        int packet2Sends = 0;
        rig.device.answer = [&](const CommandFrame& command, int) -> std::optional<std::string> {
            if (command.CID2 == cmd::kDataPacket && command.INFO[2] == 2) {
                ++packet2Sends;
                if (packet2Sends == 1 || c.everySendDamaged) return c.damagedAnswer;
            }
            return test::StandardReply(command);
        };
        const Outcome outcome = rig.engine.RunUpdate(UpdateImage{&file, 3000}, FirmwareVersion{1, 8}, UpdateMode::Passive);
        EXPECT_EQ(outcome.code, c.expected) << c.name << ": " << DescribeOutcome(outcome);
        EXPECT_EQ(packet2Sends, c.packet2Sends) << c.name;
        EXPECT_EQ(OutcomeCause(outcome), c.cause) << c.name;
    }
}

}  // namespace
}  // namespace qxr

namespace qxr {
namespace {

TEST(FirmwareTransferCancel, ACancelEndsEveryPhaseAtOnceAsCancelled) {
    struct Case {
        const char* name;
        uint8_t silentCommand;  // the device does not answer this one, so the cancel finds it waiting
        bool online;
    };
    const Case cases[] = {
        {"first link", cmd::kFirstLink, false},
        {"second link", cmd::kSecondLink, false},
        {"a packet", cmd::kDataPacket, false},
        {"the finish", cmd::kFinish, false},
        {"the module connect", 0, true},
    };
    constexpr uint32_t kCancelAtMs = 200;
    for (const Case& c : cases) {
        test::LinkRig rig;
        test::TempDir dir;
        dir.Write(kPacketFileName, test::PacketText(test::ImageBytes(3000)));
        const PacketFile file = LoadPacketFile(kPacketFileName, 3000);
        uint64_t silentAt = 0;
        rig.device.answer = [&](const CommandFrame& command, int) -> std::optional<std::string> {
            // A product that stops answering data frames answers no sync after them either.
            const bool sync = command.CID2 == cmd::kReadEncryption || command.CID2 == cmd::kReadVersion;
            if (sync && silentAt > 0 && c.silentCommand == cmd::kDataPacket) return std::nullopt;
            if (command.CID2 == c.silentCommand) {
                if (silentAt > 0) return std::nullopt;
                silentAt = rig.loop.Now();
                rig.loop.Schedule(kCancelAtMs, [&rig] { rig.engine.RequestCancel(); });
                return std::nullopt;
            }
            return test::StandardReply(command);
        };
        Outcome outcome;
        if (c.online) {
            rig.engine.ChooseMode(UpdateMode::OnlineActive);
            rig.loop.Schedule(kCancelAtMs, [&rig] { rig.engine.RequestCancel(); });
            outcome = rig.engine.ConnectModule(1, 5);
        } else {
            outcome = rig.engine.RunUpdate(UpdateImage{&file, 3000}, FirmwareVersion{1, 8}, UpdateMode::Passive);
        }
        EXPECT_EQ(outcome.code, OutcomeCode::Cancelled) << c.name << ": " << DescribeOutcome(outcome);
        // Ended at the request, not at the wait's time-out.
        EXPECT_LT(rig.loop.Now() - silentAt, 1000u) << c.name;
    }
}

}  // namespace
}  // namespace qxr

namespace qxr {
namespace {

// With its port closed, every button says why on its message's second line, at once, and sends
// nothing: after the device went away, and after an opening that failed.
TEST(PortNotOpen, EveryButtonSaysWhyThePortIsClosedAndSendsNothing) {
    const std::string wentAway =
        "\nCOM7 is not open: the device went away. Plug it in again or pick another port.";
    const std::string notOpened =
        "\nCOM9 is not open: it could not be opened. Plug its device in or pick another port.";
    struct Case {
        const char* name;
        bool openingFailed;  // else the device went away
        std::function<void(TransferRig&)> click;
        std::string message;
    };
    const Case cases[] = {
        {"update", false, [](TransferRig& r) { r.updateButton.Click(); }, "Update Failed!" + wentAway},
        {"connect", false, [](TransferRig& r) { r.connectButton.Click(); },
         "Link Timeout\uFF0CTest Connection" + wentAway},
        {"serial test", false, [](TransferRig& r) { r.serialTest.TestButtonClick(); },
         "Can Not Communicate with product ,please check !" + wentAway},
        {"read version", false, [](TransferRig& r) { r.service.ReadVersionClick(); },
         "\u63A5\u6536\u4E0D\u5230\u8BFB\u7248\u672C\u547D\u4EE4\u7684\u56DE\u5E94" + wentAway},
        {"update after a failed opening", true, [](TransferRig& r) { r.updateButton.Click(); },
         "Update Failed!" + notOpened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferRig rig;
        rig.Import(10);
        rig.selection.ProductKind = rig.selection.AcceptedKind = 2;
        rig.panel.SetText(Control::ComboBox1, "0");
        rig.panel.SetText(Control::TeSComboBox2, "0");
        rig.updateButton.SetResetWait(std::chrono::seconds(10));
        if (c.openingFailed) {
            rig.com.failOpen = true;
            ASSERT_EQ(rig.engine.OpenPort({"COM9", "/dev/ttyS8"}, 57600).code, OutcomeCode::PortError);
        } else {
            rig.com.SetAddress({"COM7", "/dev/ttyUSB0"});
            rig.com.LoseDevice("COM7 (/dev/ttyUSB0): the device went away (Input/output error)");
        }
        rig.prompts.answers.push_back(PromptAnswer::Yes);  // the serial test asks whether to stay
        c.click(rig);
        EXPECT_EQ(rig.prompts.shown, std::vector<std::string>{c.message});
        EXPECT_TRUE(rig.com.writes.empty());
        EXPECT_EQ(rig.loop.Now(), 0u);
        EXPECT_TRUE(rig.panel.IsEnabled(Control::Bt_Update));
    }
}

}  // namespace
}  // namespace qxr
