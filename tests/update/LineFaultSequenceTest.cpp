// The sequences a faulty line makes, given to the engine on virtual time without a relay: a reply
// held up for longer than the acknowledgement wait before the next packet is damaged, a reply
// doubled before the next packet is lost, a reply in two halves. Every run ends complete with the
// product holding exactly the image, or failed with its cause; never complete with a packet missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../protocol/LinkHarness.h"
#include "PacketText.h"
#include "TempDir.h"
#include "image/PacketFile.h"
#include "protocol/DataReplyLedger.h"

namespace qxr {
namespace {

using test::ReplyFrame;

constexpr int32_t kImageBytes = 2500;  // packets of 1024, 1024 and 452 bytes
constexpr uint32_t kProductMs = 30;    // the product's time to answer a frame it has whole

// The product and the line between it and the program. The product takes every intact data frame,
// writes its packet and answers once; a damaged one it ignores, or answers with "Receive Check
// Error". Replies go back one after the other, so one held up holds up all behind it.
struct FaultyProduct {
    std::set<int> damagedFrames;  // data frames (1-based, resends counted) that arrive damaged
    bool answersDamaged = false;
    int heldReply = 0;        // the reply to this data frame is held up ...
    uint32_t holdMs = 0;      // ... this long
    int doubledReply = 0;     // the reply to this data frame arrives twice
    int splitReply = 0;       // the reply to this data frame arrives in two halves ...
    uint32_t splitGapMs = 0;  // ... this far apart

    std::map<int, std::vector<uint8_t>> written;  // packet number -> the bytes the product holds

    void Attach(test::LinkRig& rig) {
        m_rig = &rig;
        rig.device.answer = [this](const CommandFrame& command, int) -> std::optional<std::string> {
            Take(command);
            return std::nullopt;
        };
    }

  private:
    void Take(const CommandFrame& command) {
        const uint32_t frameMs = FrameLineTimeMs(m_rig->device.frames.back().size(), m_rig->com.BaudRate());
        if (command.CID2 != cmd::kDataPacket) {
            if (auto reply = test::StandardReply(command)) Reply(*reply, frameMs, 0);
            return;
        }
        const int frame = ++m_dataFrames;
        if (damagedFrames.count(frame)) {
            if (answersDamaged) Reply(ReplyFrame(3), frameMs, frame);
            return;
        }
        const int packet = command.INFO[2] | command.INFO[3] << 8;
        written[packet].assign(command.INFO.begin() + 4, command.INFO.begin() + command.LENID / 2);
        Reply(ReplyFrame(5), frameMs, frame);
    }

    void Reply(const std::string& bytes, uint32_t frameMs, int frame) {
        const uint64_t now = m_rig->loop.Now();
        const uint32_t replyMs = FrameLineTimeMs(bytes.size(), m_rig->com.BaudRate());
        uint64_t leaves = std::max(now + frameMs + kProductMs, m_lineFreeAt);
        if (frame != 0 && frame == heldReply) leaves += holdMs;
        auto deliver = [this](uint64_t at, std::string text) {
            m_rig->loop.Schedule(static_cast<uint32_t>(at - m_rig->loop.Now()),
                                 [this, text] { m_rig->com.Receive(text); });
        };
        if (frame != 0 && frame == splitReply) {
            const size_t half = bytes.size() / 2;
            deliver(leaves + replyMs / 2, bytes.substr(0, half));
            leaves += splitGapMs;
            deliver(leaves + replyMs, bytes.substr(half));
        } else {
            deliver(leaves + replyMs, bytes);
        }
        m_lineFreeAt = leaves + replyMs;
        if (frame != 0 && frame == doubledReply) {
            deliver(m_lineFreeAt + replyMs, bytes);
            m_lineFreeAt += replyMs;
        }
    }

    test::LinkRig* m_rig = nullptr;
    int m_dataFrames = 0;
    uint64_t m_lineFreeAt = 0;
};

struct Row {
    std::string name;
    FaultyProduct product;
    // Complete with the image whole, or failed: which the row must end in.
    OutcomeCode expected;
};

// A reply held up before data reply 1, 2 and the last, times the next data frame damaged or not,
// times a product that stays silent on a damaged frame or answers it. The held reply's packet goes
// again when its wait runs out, so the next packet's first frame is two data frames later; after
// the last packet there is no next one, and its resend is the frame damaged.
std::vector<Row> Rows() {
    std::vector<Row> rows;
    constexpr uint32_t kHoldMs = 6000;  // longer than the 5000 ms wait
    for (int held : {1, 2, 3}) {
        for (bool damaged : {false, true}) {
            for (bool answers : {false, true}) {
                Row row;
                row.name = "held reply " + std::to_string(held) + (damaged ? ", next frame damaged" : "") +
                           (answers ? ", product answers damaged frames" : ", silent product");
                row.product.heldReply = held;
                row.product.holdMs = kHoldMs;
                row.product.answersDamaged = answers;
                if (damaged) row.product.damagedFrames = {held == 3 ? held + 1 : held + 2};
                // A refusal ends the run, even one of the last packet's resend that arrives in the
                // finish's wait after the packet was acknowledged: a refusal never passes.
                row.expected = damaged && answers ? OutcomeCode::DeviceError : OutcomeCode::Complete;
                rows.push_back(row);
            }
        }
    }
    // The copy falls between the same two syncs as its original: it proves nothing about packet 3,
    // whose lost frame its sync then shows.
    Row doubled{"reply 2 doubled, packet 3 lost", {}, OutcomeCode::Complete};
    doubled.product.doubledReply = 2;
    doubled.product.damagedFrames = {3};
    rows.push_back(doubled);
    Row split{"reply 1 in two halves 200 ms apart", {}, OutcomeCode::Complete};
    split.product.splitReply = 1;
    split.product.splitGapMs = 200;
    rows.push_back(split);
    Row lost{"a frame the product never took", {}, OutcomeCode::Complete};
    lost.product.damagedFrames = {1};
    rows.push_back(lost);
    // Packet 2 begins owing packet 1's lost answer: its first answer pays it, and every later send
    // is lost. The packet went unanswered, whatever answer it got on the way.
    Row lostThenSilent{"a lost answer owed, then the next packet's sends lost", {}, OutcomeCode::PacketNotAcknowledged};
    lostThenSilent.product.damagedFrames = {1, 4, 5, 6, 7};
    rows.push_back(lostThenSilent);
    return rows;
}

TEST(LineFaultSequenceTest, EveryRowEndsCompleteWithTheWholeImageOrFailedWithItsCause) {
    const auto image = test::ImageBytes(kImageBytes);
    for (Row& row : Rows()) {
        test::LinkRig rig;
        test::TempDir dir;
        dir.Write(kPacketFileName, test::PacketText(image));
        const PacketFile file = LoadPacketFile(kPacketFileName, kImageBytes);
        ASSERT_EQ(file.error, PacketFileFault::None);
        row.product.Attach(rig);
        const Outcome outcome =
            rig.engine.RunUpdate(UpdateImage{&file, kImageBytes}, FirmwareVersion{1, 8}, UpdateMode::Passive);
        EXPECT_EQ(OutcomeName(outcome.code), std::string(OutcomeName(row.expected)))
            << row.name << ": " << DescribeOutcome(outcome) << "\n"
            << OutcomeCause(outcome);
        if (outcome.code == OutcomeCode::Complete) {
            std::vector<uint8_t> held;
            for (int packet = 1; packet <= 3; ++packet) {
                const auto it = row.product.written.find(packet);
                if (it != row.product.written.end())
                    held.insert(held.end(), it->second.begin(), it->second.end());
            }
            EXPECT_EQ(held, image) << row.name << ": complete, but the product holds another image";
        }
    }
}

// On a clean line the accounting costs nothing: no packet goes twice, and the run takes the time
// the packets need on the line.
TEST(LineFaultSequenceTest, ACleanLineSendsEveryPacketOnce) {
    const auto image = test::ImageBytes(kImageBytes);
    test::LinkRig rig;
    test::TempDir dir;
    dir.Write(kPacketFileName, test::PacketText(image));
    const PacketFile file = LoadPacketFile(kPacketFileName, kImageBytes);
    FaultyProduct product;
    product.Attach(rig);
    const Outcome outcome =
        rig.engine.RunUpdate(UpdateImage{&file, kImageBytes}, FirmwareVersion{1, 8}, UpdateMode::Passive);
    EXPECT_EQ(outcome.code, OutcomeCode::Complete) << DescribeOutcome(outcome);
    EXPECT_EQ(outcome.retries, 0);
    EXPECT_EQ(rig.dispatcher.DamagedReplies(), 0);
}

// A product behind a port that ignores the rate answers as soon as a frame is in, sooner than the
// frame's line time. With syncs the timing decides nothing, so it updates with the defaults; only a
// product that does not answer a sync has its replies counted and timed, and then the rule refuses
// the run and its second line names the setting that turns it off.
TEST(LineFaultSequenceTest, AReplySoonerThanItsLineTimeMattersOnlyWhenRepliesAreCounted) {
    struct Case {
        const char* name;
        bool answersSyncs;
        bool rule;
        OutcomeCode expected;
    };
    const Case cases[] = {
        {"syncs, rule on (the default)", true, true, OutcomeCode::Complete},
        {"syncs, rule off", true, false, OutcomeCode::Complete},
        {"counted, rule on", false, true, OutcomeCode::OutOfStep},
        {"counted, rule off", false, false, OutcomeCode::Complete},
    };
    for (const Case& c : cases) {
        test::LinkRig rig;
        test::TempDir dir;
        const auto image = test::ImageBytes(1024);
        dir.Write(kPacketFileName, test::PacketText(image));
        const PacketFile file = LoadPacketFile(kPacketFileName, 1024);
        rig.engine.SetReplyTiming(c.rule);
        // The product answers 5 ms after the write, as a pseudo-terminal without pacing does.
        rig.device.answer = [&rig, &c](const CommandFrame& command, int) -> std::optional<std::string> {
            const bool sync = command.CID2 == cmd::kReadEncryption || command.CID2 == cmd::kReadVersion;
            if (sync && !c.answersSyncs) return std::nullopt;
            if (auto reply = test::StandardReply(command))
                rig.loop.Schedule(5, [&rig, r = *reply] { rig.com.Receive(r); });
            return std::nullopt;
        };
        const Outcome outcome =
            rig.engine.RunUpdate(UpdateImage{&file, 1024}, FirmwareVersion{1, 8}, UpdateMode::Passive);
        EXPECT_EQ(outcome.code, c.expected) << c.name << ": " << DescribeOutcome(outcome);
        EXPECT_EQ(outcome.repliesCounted, !c.answersSyncs) << c.name;
        if (outcome.code == OutcomeCode::OutOfStep)
            EXPECT_NE(OutcomeCause(outcome).find("replytiming=0"), std::string::npos) << OutcomeCause(outcome);
    }
}

}  // namespace
}  // namespace qxr
