// Replies judged by their order: a sync's reply closes every frame sent before it, and an
// acknowledgement proves a packet only when no other packet's frame can have earned it. Each case
// is a stream of sends and arrivals as a faulty line delivers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/FrameCodec.h"
#include "protocol/SyncedReplies.h"

namespace qxr {
namespace {

using Verdict = SyncedReplies::AckVerdict;

// 'D' a data frame of `n` goes; 'S' a sync goes; 'A' an acknowledgement arrives and must get
// `verdict`; 'R' the reply of the sync sent as number `n` (1-based among syncs) arrives; 'X' a refusal
// arrives and must name packet `n`.
struct Step {
    char what;
    int n = 0;
    Verdict verdict = Verdict::Proves;
};

struct Expect {
    int provenThrough;               // packets 1..provenThrough proved, the next not
    uint32_t unansweredOfNext = 0;   // sends of the next packet a sync proved unanswered
    uint32_t ambiguousOfNext = 0;
    uint32_t skipped = 0;            // syncs passed over
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    Expect expect;
};

uint8_t ReplyOfSync(int n) { return n % 2 == 1 ? reply::kReadEncryption : reply::kReadVersion; }

TEST(SyncedRepliesTest, EachReplyIsJudgedByWhereItFallsBetweenSyncs) {
    const Case cases[] = {
        {"clean line, sync behind each packet, pipelined",
         {{'D', 1}, {'S'}, {'A', 0, Verdict::Proves}, {'D', 2}, {'S'}, {'R', 1}, {'A', 0, Verdict::Proves}, {'R', 2}},
         {2}},
        {"a data frame doubled toward the product, the next lost: the copy's answer comes before the sync's",
         {{'D', 1}, {'S'}, {'A', 0, Verdict::Proves}, {'D', 2}, {'S'}, {'A', 0, Verdict::Ambiguous}, {'R', 1},
          {'R', 2}},
         {1, 0, 1}},
        {"the same, the copy's answer behind the sync's: it can only be the next packet's send",
         {{'D', 1}, {'S'}, {'A', 0, Verdict::Proves}, {'D', 2}, {'S'}, {'R', 1}, {'A', 0, Verdict::Proves},
          {'R', 2}},
         {2}},
        {"a lost data frame: the sync's reply with nothing before it proves the send unanswered",
         {{'D', 1}, {'S'}, {'R', 1}},
         {0, 1, 0}},
        {"an acknowledgement with no data frame outstanding answers nothing sent",
         {{'D', 1}, {'S'}, {'A', 0, Verdict::Proves}, {'R', 1}, {'A', 0, Verdict::Surplus}},
         {1}},
        {"a lost sync: the next sync's reply closes both, and counts the lost one as skipped",
         {{'D', 1}, {'S'}, {'A', 0, Verdict::Proves}, {'D', 2}, {'S'}, {'A', 0, Verdict::Ambiguous}, {'R', 2}},
         {1, 0, 1, 1}},
        {"a late copy of a sync's reply cannot close the next sync, which has the other code",
         {{'D', 1}, {'S'}, {'R', 1}, {'R', 1}, {'D', 1}, {'S'}, {'A', 0, Verdict::Proves}, {'R', 2}},
         {1}},
        {"resends of one packet share the answer: any of them proves it",
         {{'D', 1}, {'S'}, {'D', 1}, {'S'}, {'A', 0, Verdict::Proves}},
         {1}},
        {"a refusal names the oldest data frame outstanding",
         {{'D', 1}, {'S'}, {'A', 0, Verdict::Proves}, {'D', 2}, {'S'}, {'X', 1}},
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncedReplies ledger;
        ledger.Start();
        uint32_t tick = 0;
        std::vector<uint8_t> syncCommands;
        for (const Step& step : c.steps) {
            tick += 10;
            switch (step.what) {
                case 'D':
                    ledger.DataSent(step.n, tick, 5);
                    break;
                case 'S':
                    syncCommands.push_back(ledger.NextSyncCommand());
                    ledger.SyncSent(syncCommands.back(), tick);
                    break;
                case 'A':
                    EXPECT_EQ(ledger.AckArrived(tick), step.verdict) << "at step " << tick / 10;
                    break;
                case 'R':
                    ledger.SyncReplyArrived(ReplyOfSync(step.n), tick);
                    break;
                case 'X':
                    EXPECT_EQ(ledger.RefusalArrived(), step.n);
                    break;
            }
        }
        for (int p = 1; p <= c.expect.provenThrough; ++p) EXPECT_TRUE(ledger.Proven(p)) << "packet " << p;
        const int next = c.expect.provenThrough + 1;
        EXPECT_FALSE(ledger.Proven(next)) << "packet " << next;
        EXPECT_EQ(ledger.ClosedSends(next).unanswered, c.expect.unansweredOfNext);
        EXPECT_EQ(ledger.ClosedSends(next).ambiguous, c.expect.ambiguousOfNext);
        EXPECT_EQ(ledger.SyncsSkipped(), c.expect.skipped);
    }
}

TEST(SyncedRepliesTest, SyncsAlternateTheirCommandsAndOnlyOutstandingOnesTakeReplies) {
    SyncedReplies ledger;
    EXPECT_FALSE(ledger.AwaitsSyncReply(reply::kReadEncryption)) << "inactive: an ordinary read's reply";
    ledger.Start();
    const uint8_t first = ledger.NextSyncCommand();
    const uint64_t one = ledger.SyncSent(first, 0);
    const uint8_t second = ledger.NextSyncCommand();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first == cmd::kReadEncryption || first == cmd::kReadVersion);
    EXPECT_TRUE(second == cmd::kReadEncryption || second == cmd::kReadVersion);
    const uint64_t two = ledger.SyncSent(second, 1);
    EXPECT_TRUE(ledger.SyncReplyArrived(reply::kReadVersion, 2));
    EXPECT_TRUE(ledger.Closed(two));
    EXPECT_TRUE(ledger.Closed(one)) << "everything before the answered sync is closed";
    EXPECT_FALSE(ledger.AwaitsSyncReply(reply::kReadEncryption)) << "the first sync was passed over";
    EXPECT_FALSE(ledger.SyncReplyArrived(reply::kReadEncryption, 3)) << "its late reply changes nothing";
    EXPECT_EQ(ledger.SyncsSkipped(), 1u);
}

TEST(SyncedRepliesTest, TheProductsAnswerTimeIsLearntBeyondTheFramesLineTime) {
    SyncedReplies ledger;
    ledger.Start();
    EXPECT_FALSE(ledger.AckTimed());
    ledger.DataSent(1, 1000, 360);
    ledger.AckArrived(1400);
    ledger.DataSent(2, 1400, 360);
    ledger.AckArrived(1790);
    EXPECT_TRUE(ledger.AckTimed());
    EXPECT_EQ(ledger.SlowestAckMs(), 40u);
}

}  // namespace
}  // namespace qxr
