// The ledger of data frames and their replies, event by event: which reply acknowledges the packet
// in flight, which pays a reply an earlier send is owed, and which fits no send at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/DataReplyLedger.h"

namespace qxr {
namespace {

using Verdict = DataReplyLedger::Verdict;

// One step: 'B' a packet begins, 'S' a frame is sent at `tick`, 'R' a reply arrives at `tick`
// (with the verdict it must get), 'E' the run leaves the packet.
struct Step {
    char what;
    uint32_t tick = 0;
    Verdict verdict = Verdict::ForThisPacket;
};

constexpr uint32_t kLineMs = 360;  // a full data frame at 57600 baud

struct Case {
    const char* name;
    bool lineTimeRule;
    std::vector<Step> steps;
    uint32_t owedAfter;
};

TEST(DataReplyLedgerTest, EveryReplyIsJudgedAgainstTheSendsStillOwedOne) {
    const Case cases[] = {
        {"a clean line: each reply acknowledges its packet",
         true,
         {{'B'}, {'S', 0}, {'R', 400}, {'B'}, {'S', 400}, {'R', 800}},
         0},
        {"a held reply, then the resend's: the resend's pays the owed one, not the next packet",
         true,
         {{'B'},
          {'S', 70},
          {'S', 5080},
          {'R', 6440},
          {'B'},
          {'S', 6440},
          {'R', 6441, Verdict::Spent},
          {'R', 6850}},
         0},
        {"the same with the rule off: still spent, and the next packet goes again",
         false,
         {{'B'},
          {'S', 70},
          {'S', 5080},
          {'R', 6440},
          {'B'},
          {'S', 6440},
          {'R', 6441, Verdict::Spent},
          {'S', 6442},
          {'R', 6850}},
         1},
        {"a doubled reply right after the next packet went: out of step",
         true,
         {{'B'}, {'S', 0}, {'R', 400}, {'B'}, {'S', 400}, {'R', 403, Verdict::Surplus}},
         1},
        {"a doubled reply before the next packet went: more replies than sends",
         true,
         {{'B'}, {'S', 0}, {'R', 400}, {'E'}, {'R', 403, Verdict::Surplus}},
         0},
        {"a reply too soon for the resend acknowledges the packet's earlier send",
         true,
         {{'B'}, {'S', 0}, {'S', 5000}, {'R', 5010}},
         1},
        {"a frame the product never took: its reply stays owed and the next packet pays once",
         true,
         {{'B'},
          {'S', 0},
          {'S', 5000},
          {'R', 5400},
          {'B'},
          {'S', 5400},
          {'R', 5800, Verdict::Spent},
          {'S', 5800},
          {'R', 6200}},
         1},
        {"a reply between packets pays an owed one and is no packet's",
         true,
         {{'B'}, {'S', 0}, {'S', 5000}, {'R', 5100}, {'E'}, {'R', 5400, Verdict::Spent}},
         0},
    };
    for (const Case& c : cases) {
        DataReplyLedger ledger;
        ledger.SetLineTimeRule(c.lineTimeRule);
        int index = 0;
        for (const Step& step : c.steps) {
            ++index;
            switch (step.what) {
                case 'B':
                    ledger.BeginPacket();
                    break;
                case 'S':
                    ledger.Sent(step.tick, kLineMs);
                    break;
                case 'E':
                    ledger.EndPacket();
                    break;
                case 'R':
                    EXPECT_EQ(ledger.ReplyArrived(step.tick), step.verdict) << c.name << ", step " << index;
                    break;
            }
        }
        EXPECT_EQ(ledger.Owed(), c.owedAfter) << c.name;
    }
}

// A spent reply that could be the last send's own answer asks for another send; one too soon for
// the last send cannot be its answer, so the wait goes on without one.
TEST(DataReplyLedgerTest, OnlyAnAmbiguousSpentReplyAsksForAnotherSend) {
    DataReplyLedger ledger;
    ledger.BeginPacket();
    ledger.Sent(0, kLineMs);
    ledger.Sent(5000, kLineMs);
    EXPECT_EQ(ledger.ReplyArrived(5500), Verdict::ForThisPacket);
    ledger.BeginPacket();
    EXPECT_EQ(ledger.OwedByEarlierPackets(), 1u);
    ledger.Sent(5500, kLineMs);
    EXPECT_EQ(ledger.ReplyArrived(5502), Verdict::Spent);
    EXPECT_EQ(ledger.SpentSinceSend(), 0u);
    EXPECT_EQ(ledger.ReplyArrived(5900), Verdict::ForThisPacket);

    DataReplyLedger ambiguous;
    ambiguous.BeginPacket();
    ambiguous.Sent(0, kLineMs);
    ambiguous.Sent(5000, kLineMs);
    EXPECT_EQ(ambiguous.ReplyArrived(5500), Verdict::ForThisPacket);
    ambiguous.BeginPacket();
    ambiguous.Sent(5500, kLineMs);
    EXPECT_EQ(ambiguous.ReplyArrived(5900), Verdict::Spent);
    EXPECT_EQ(ambiguous.SpentSinceSend(), 1u);
    ambiguous.Sent(5900, kLineMs);
    EXPECT_EQ(ambiguous.SpentSinceSend(), 0u);
}

// A new port, or a new link, starts the count afresh; the rule's setting stays.
TEST(DataReplyLedgerTest, ForgettingClearsTheCountButKeepsTheRule) {
    DataReplyLedger ledger;
    ledger.SetLineTimeRule(false);
    ledger.BeginPacket();
    ledger.Sent(0, kLineMs);
    ledger.Sent(5000, kLineMs);
    ledger.Forget();
    EXPECT_EQ(ledger.Owed(), 0u);
    EXPECT_FALSE(ledger.LineTimeRule());
    EXPECT_EQ(ledger.ReplyArrived(6000), Verdict::Surplus);
}

TEST(DataReplyLedgerTest, LineTimeIsTenBitsACharacterRoundedUp) {
    EXPECT_EQ(FrameLineTimeMs(2074, 57600), 361u);
    EXPECT_EQ(FrameLineTimeMs(2074, 19200), 1081u);
    EXPECT_EQ(FrameLineTimeMs(18, 115200), 2u);
    EXPECT_EQ(FrameLineTimeMs(18, 0), 0u);
}

}  // namespace
}  // namespace qxr
