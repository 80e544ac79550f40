// Packets closed by syncs, against a product that answers in order on a line that queues frames:
// a lost frame costs its own resend, a doubled one proves nothing more, a product busy with its
// flash gets its syncs after the acknowledgements, and an acknowledgement that comes during a
// command pause still counts.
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
#include "update/FirmwareTransfer.h"

namespace qxr {
namespace {

using test::ReplyFrame;

constexpr int32_t kImageBytes = 5 * 1024;  // five full packets

// The product and the line between: frames reach it one after the other at the port's rate, it
// answers each intact one in the order they came, and its answers go back one after the other.
// Frames toward it are numbered from 1 over all commands, as qxr-linerelay numbers them.
struct OrderedProduct {
    std::set<int> lostFrames;     // never arrive whole: no answer
    std::set<int> lostDataFrames; // the same, by their number among data frames
    std::set<int> doubledFrames;  // arrive twice: answered twice
    std::map<int, uint32_t> heldReplyMs;  // the reply to this frame leaves this much later (and all behind it)
    std::set<int> doubledReplies;         // the reply to this frame comes back twice
    std::map<int, uint8_t> refusals;      // this frame is answered with this error reply instead
    bool answersSyncs = true;
    uint32_t busyMs = 0;      // after taking a data frame: writes its flash, taking nothing, then answers
    uint32_t productMs = 20;  // to answer a frame it has whole

    std::map<int, std::vector<uint8_t>> written;  // packet -> bytes it holds
    int dataFrames = 0;

    void Attach(test::LinkRig& rig) {
        m_rig = &rig;
        rig.device.answer = [this](const CommandFrame& command, int) -> std::optional<std::string> {
            Take(command, m_rig->device.frames.back());
            return std::nullopt;
        };
    }

  private:
    void Take(const CommandFrame& command, const std::string& bytes) {
        const int frame = ++m_frames;
        const uint32_t baud = m_rig->com.BaudRate();
        const uint64_t arrives = std::max(m_rig->loop.Now(), m_lineFreeAt) + FrameLineTimeMs(bytes.size(), baud);
        m_lineFreeAt = arrives;
        if (command.CID2 == cmd::kDataPacket) ++dataFrames;
        const bool lostData = command.CID2 == cmd::kDataPacket && lostDataFrames.count(dataFrames);
        if (lostFrames.count(frame) || lostData || arrives < m_busyUntil) return;
        const int copies = doubledFrames.count(frame) ? 2 : 1;
        for (int copy = 0; copy < copies; ++copy) Answer(command, frame, arrives);
    }

    void Answer(const CommandFrame& command, int frame, uint64_t arrives) {
        const bool sync = command.CID2 == cmd::kReadEncryption || command.CID2 == cmd::kReadVersion;
        if (sync && !answersSyncs) return;
        std::optional<std::string> reply = test::StandardReply(command);
        if (const auto refusal = refusals.find(frame); refusal != refusals.end()) reply = ReplyFrame(refusal->second);
        uint64_t ready = arrives + productMs;
        if (command.CID2 == cmd::kDataPacket && !refusals.count(frame)) {
            const int packet = command.INFO[2] | command.INFO[3] << 8;
            written[packet].assign(command.INFO.begin() + 4, command.INFO.begin() + command.LENID / 2);
            m_busyUntil = arrives + busyMs;
            ready += busyMs;
        }
        if (!reply) return;
        if (const auto held = heldReplyMs.find(frame); held != heldReplyMs.end()) ready += held->second;
        const int times = doubledReplies.count(frame) ? 2 : 1;
        for (int i = 0; i < times; ++i) {
            const uint32_t replyMs = FrameLineTimeMs(reply->size(), m_rig->com.BaudRate());
            m_replyLineFreeAt = std::max(ready, m_replyLineFreeAt) + replyMs;
            m_rig->loop.Schedule(static_cast<uint32_t>(m_replyLineFreeAt - m_rig->loop.Now()),
                                 [this, r = *reply] { m_rig->com.Receive(r); });
        }
    }

    test::LinkRig* m_rig = nullptr;
    int m_frames = 0;
    uint64_t m_lineFreeAt = 0;
    uint64_t m_replyLineFreeAt = 0;
    uint64_t m_busyUntil = 0;
};

struct UpdateRun {
    Outcome outcome;
    uint64_t ms = 0;
    bool whole = false;
    int dataFrames = 0;
    std::vector<std::string> notes;
};

struct NoteTaker : EngineObserver {
    std::vector<std::string> notes;
    void OnNote(const std::string& note) override { notes.push_back(note); }
    void OnReplyIgnored(const std::string& why) override {
        if (getenv("SYNCED_DEBUG")) fprintf(stderr, "ignored: %s\n", why.c_str());
    }
    void OnWire(FrameDirection d, const uint8_t* b, size_t n) override {
        if (getenv("SYNCED_DEBUG") && d == FrameDirection::Received)
            fprintf(stderr, "recv %.*s\n", (int)std::min<size_t>(n, 12), (const char*)b);
    }
};

UpdateRun Update(OrderedProduct product, PortSettings settings = {}) {
    test::LinkRig rig;
    test::TempDir dir;
    const auto image = test::ImageBytes(kImageBytes);
    dir.Write(kPacketFileName, test::PacketText(image));
    const PacketFile file = LoadPacketFile(kPacketFileName, kImageBytes);
    product.Attach(rig);
    rig.engine.ApplySettings(settings);
    NoteTaker notes;
    rig.engine.SetObserver(&notes);
    UpdateRun run;
    run.outcome = rig.engine.RunUpdate(UpdateImage{&file, kImageBytes}, FirmwareVersion{1, 8}, UpdateMode::Passive);
    run.ms = rig.loop.Now();
    std::vector<uint8_t> held;
    for (const auto& [packet, bytes] : product.written) held.insert(held.end(), bytes.begin(), bytes.end());
    run.whole = held == image;
    run.dataFrames = product.dataFrames;
    run.notes = notes.notes;
    if (getenv("SYNCED_DEBUG")) {
        for (size_t i = 0; i < rig.device.commands.size(); ++i)
            fprintf(stderr, "%6llu sent %02X\n", (unsigned long long)rig.device.writeTimes[i], rig.device.commands[i].CID2);
    }
    return run;
}

// Frames toward the product: 1 and 2 the links, 3 the sync after them, then each packet's data frame
// and the sync right behind it: packet N's first data frame is 2N + 2.
constexpr int DataFrameOf(int packet) { return 2 * packet + 2; }

TEST(SyncedTransferTest, EveryLineFaultEndsCompleteWithTheWholeImageOrFailedWithItsCause) {
    struct Case {
        const char* name;
        OrderedProduct product;
        OutcomeCode expected;
        int dataFrames;  // sent in all: 5 on a clean line
    };
    auto with = [](auto change) {
        OrderedProduct product;
        change(product);
        return product;
    };
    const Case cases[] = {
        {"clean", {}, OutcomeCode::Complete, 5},
        {"a data frame lost: resent at its sync", with([](auto& p) { p.lostFrames = {DataFrameOf(3)}; }),
         OutcomeCode::Complete, 6},
        {"a data frame doubled toward the product, the next lost",
         with([](auto& p) {
             p.doubledFrames = {DataFrameOf(2)};
             p.lostFrames = {DataFrameOf(3)};
         }),
         OutcomeCode::Complete, 6},
        {"an acknowledgement doubled, the next frame lost",
         with([](auto& p) {
             p.doubledReplies = {DataFrameOf(2)};
             p.lostFrames = {DataFrameOf(3)};
         }),
         OutcomeCode::Complete, 6},
        {"an acknowledgement held beyond the wait, then doubled, the next frame lost",
         with([](auto& p) {
             p.heldReplyMs = {{DataFrameOf(2), 5500}};
             p.doubledReplies = {DataFrameOf(2)};
             p.lostDataFrames = {3};
         }),
         OutcomeCode::Complete, 6},
        {"a sync lost: the next packet's answer proves nothing until it goes again",
         with([](auto& p) { p.lostFrames = {DataFrameOf(2) + 1}; }), OutcomeCode::Complete, 6},
        {"a packet lost four times", with([](auto& p) {
             p.lostFrames = {DataFrameOf(3), DataFrameOf(3) + 2, DataFrameOf(3) + 4, DataFrameOf(3) + 6};
         }),
         OutcomeCode::PacketNotAcknowledged, 6},
        // The copy of packet 1's frame arrives damaged and is refused after packet 1's answer:
        // the refusal answers packet 1, whatever went since.
        {"a refusal of a doubled frame", with([](auto& p) {
             p.doubledFrames = {DataFrameOf(1)};
             p.refusals = {{DataFrameOf(1), reply::kReceiveCheckError}};
         }),
         OutcomeCode::DeviceError, 1},
    };
    for (const Case& c : cases) {
        const UpdateRun run = Update(c.product);
        EXPECT_EQ(OutcomeName(run.outcome.code), std::string(OutcomeName(c.expected)))
            << c.name << ": " << DescribeOutcome(run.outcome) << "\n" << OutcomeCause(run.outcome);
        if (run.outcome.code == OutcomeCode::Complete) {
            EXPECT_TRUE(run.whole) << c.name;
        }
        if (c.expected != OutcomeCode::DeviceError) {
            EXPECT_EQ(run.dataFrames, c.dataFrames) << c.name;
        }
        EXPECT_FALSE(run.outcome.repliesCounted) << c.name;
    }
}

TEST(SyncedTransferTest, ARefusalNamesThePacketItAnswers) {
    OrderedProduct product;
    product.doubledFrames = {DataFrameOf(1)};
    product.refusals = {{DataFrameOf(1), reply::kReceiveCheckError}};
    const UpdateRun run = Update(product);
    ASSERT_EQ(run.outcome.code, OutcomeCode::DeviceError) << DescribeOutcome(run.outcome);
    EXPECT_EQ(run.outcome.packet, 1) << DescribeOutcome(run.outcome);
}

// A frame lost with the sync behind it leaves nothing to tell: early sync asks once the frame's line
// time and a margin from this product's own answers have passed, so the loss costs a resend and
// about 100 ms; without it, the whole 5 s wait.
TEST(SyncedTransferTest, EarlySyncAsksAfterAMarginInsteadOfTheWholeWait) {
    const uint64_t clean = Update({}).ms;
    OrderedProduct lost;
    lost.lostFrames = {DataFrameOf(3), DataFrameOf(3) + 1};
    const uint32_t resendMs = FrameLineTimeMs(FrameLength(2 * (4 + 1024)), 57600) + 20;

    PortSettings early;
    const UpdateRun withEarly = Update(lost, early);
    ASSERT_EQ(withEarly.outcome.code, OutcomeCode::Complete) << DescribeOutcome(withEarly.outcome);
    EXPECT_TRUE(withEarly.whole);
    EXPECT_LE(withEarly.ms - clean, resendMs + 150) << "early sync";

    PortSettings late;
    late.earlySync = false;
    const UpdateRun withoutEarly = Update(lost, late);
    ASSERT_EQ(withoutEarly.outcome.code, OutcomeCode::Complete) << DescribeOutcome(withoutEarly.outcome);
    EXPECT_TRUE(withoutEarly.whole);
    EXPECT_GE(withoutEarly.ms - clean, kPacketAckTimeoutMs) << "the whole wait";
    EXPECT_LE(withoutEarly.ms - clean, kPacketAckTimeoutMs + resendMs + 150) << "the whole wait";
    EXPECT_EQ(withEarly.outcome.unansweredSends, 1);
    EXPECT_EQ(withoutEarly.outcome.unansweredSends, 1);
}

// A product that takes nothing while it writes its flash loses the sync right behind each data frame.
// After two such losses the syncs go after each acknowledgement; the run completes whole, no send is
// counted against the line, and the detour costs less than one full acknowledgement wait.
TEST(SyncedTransferTest, AProductBusyWithItsFlashGetsItsSyncsAfterTheAcknowledgement) {
    OrderedProduct busy;
    busy.busyMs = 60;
    OrderedProduct idle;
    const UpdateRun run = Update(busy);
    ASSERT_EQ(run.outcome.code, OutcomeCode::Complete) << DescribeOutcome(run.outcome);
    EXPECT_TRUE(run.whole);
    EXPECT_EQ(run.outcome.unansweredSends, 0);
    EXPECT_LT(run.ms, Update(idle).ms + 5 * busy.busyMs + kPacketAckTimeoutMs);
    ASSERT_EQ(run.notes.size(), 1u);
    EXPECT_NE(run.notes[0].find("after the acknowledgement"), std::string::npos) << run.notes[0];
}

// An acknowledgement held beyond the wait arrives during the command pause before the sync that
// follows the wait: it is kept, and the packet is not sent again.
TEST(SyncedTransferTest, AnAcknowledgementDuringACommandPauseCounts) {
    OrderedProduct held;
    held.heldReplyMs = {{DataFrameOf(1), 5500}};
    PortSettings pause;
    pause.commandPauseMs = 1000;
    const UpdateRun run = Update(held, pause);
    ASSERT_EQ(run.outcome.code, OutcomeCode::Complete) << DescribeOutcome(run.outcome);
    EXPECT_TRUE(run.whole);
    EXPECT_EQ(run.dataFrames, 5);
}

// A product that does not answer the sync after the link has its replies counted, and says so once.
TEST(SyncedTransferTest, AProductThatDoesNotAnswerASyncHasItsRepliesCounted) {
    OrderedProduct silent;
    silent.answersSyncs = false;
    const UpdateRun run = Update(silent);
    ASSERT_EQ(run.outcome.code, OutcomeCode::Complete) << DescribeOutcome(run.outcome);
    EXPECT_TRUE(run.whole);
    EXPECT_TRUE(run.outcome.repliesCounted);
    EXPECT_EQ(run.notes, std::vector<std::string>{kRepliesCountedNote});
}

}  // namespace
}  // namespace qxr
