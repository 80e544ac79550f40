// Replies that reach the program late, twice or in pieces, each put exactly where it can be taken for
// the answer to a later send, with the send after it damaged or lost on its way to the product.
// Acknowledgements carry no packet number, so only the program's bookkeeping can tell them apart:
// every row must end complete with the product holding exactly the packet file, or failed with its
// cause named, within the sum of its time-outs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaultyLineRun.h"
#include "TempDir.h"
#include "TestPaths.h"

namespace qxr::test {
namespace {

// Kind 2 updates at 57600: a full packet frame is 0.36 s on the line (1.1 s at kind 1's 19200), so
// a row takes some 7 to 12 s.
constexpr int kKind = 2;
constexpr int kImageBytes = 2500;  // three packets: 1024 + 1024 + 452
constexpr int kPackets = 3;
// Beyond the 5000 ms the program waits for an acknowledgement, so the packet goes again and its
// second answer queues behind the first.
constexpr const char* kHoldMs = "6000";
constexpr const char* kSplitGapMs = "200";  // beyond the port's 100 ms quiet gap

// Frame numbers, counted from 1 in each direction. To the product: 1 and 2 the links, 3 the sync
// after them, then each packet's data frame and the sync right behind it (packet k's is frame
// 2k + 2), then the finish. From the product, the replies in the same order: packet k's
// acknowledgement is frame 2k + 2. The send after a doubled acknowledgement of packet k, the one
// damaged or lost, is packet k + 1's data frame (the finish after the last packet):
//
//   trap                      reply held or doubled   next send to the product
//   ack of packet 1 doubled   frame 4                 frame 6: packet 2
//   ack of packet 2 doubled   frame 6                 frame 8: packet 3
//   ack of packet 3 doubled   frame 8                 frame 10: the finish
//
// A reply held beyond the wait sends syncs and the packet again, how many depending on the
// product's timing, so no later frame's number is known: those rows hold the reply alone (the
// simulations in tests/update and tests/property aim faults at every later frame).
constexpr int ReplyToPacket(int packet) { return 2 * packet + 2; }
constexpr int SendAfterDoubledAck(int packet) { return 2 * packet + 4; }

struct OrderRow {
    std::string name;
    std::vector<std::string> relayOptions;
    bool checkingDevice;    // answers a damaged frame with "Receive Check Error" (code 3)
    const char* trap;       // status key of the fault that sets the trap: it must land
    const char* nextFault;  // status key of the fault on the next send; nullptr: none
    int minResends;         // data frames sent again that the trap forces, when the run completes
};

std::vector<OrderRow> Rows() {
    std::vector<OrderRow> rows;

    // The reply to packet k is held beyond the wait, and all behind it. Whether the packet goes
    // again depends on the timing: the sync after the wait gives the held reply a second more.
    for (int packet = 1; packet <= kPackets; ++packet) {
        for (const bool checking : {false, true}) {
            rows.push_back({"held_reply" + std::to_string(packet) + (checking ? "_checking" : "_silent"),
                            {"--up-hold", std::to_string(ReplyToPacket(packet)) + ":" + kHoldMs},
                            checking,
                            "to_program_frames_held",
                            nullptr,
                            0});
        }
    }

    // The acknowledgement of packet k arrives twice. Nothing is sent again before it, so the next
    // send is frame k + 3: packet k + 1, or the finish after the last packet.
    for (int packet = 1; packet <= kPackets; ++packet) {
        rows.push_back({"doubled_ack" + std::to_string(packet) + "_next_dropped",
                        {"--up-double-frame", std::to_string(ReplyToPacket(packet)), "--down-drop-frame",
                         std::to_string(SendAfterDoubledAck(packet))},
                        false,
                        "to_program_frames_doubled",
                        "to_device_frames_dropped",
                        0});
    }
    rows.push_back({"doubled_ack2_next_damaged_checking",
                    {"--up-double-frame", std::to_string(ReplyToPacket(2)), "--down-damage",
                     std::to_string(SendAfterDoubledAck(2))},
                    true,
                    "to_program_frames_doubled",
                    "to_device_frames_damaged",
                    0});

    // A reply in two halves with a silence between them longer than the port's quiet gap.
    rows.push_back({"split_first_link_reply",
                    {"--up-split", std::string("1:") + kSplitGapMs},
                    false,
                    "to_program_frames_split",
                    nullptr,
                    0});
    rows.push_back({"split_reply2",
                    {"--up-split", std::to_string(ReplyToPacket(2)) + ":" + kSplitGapMs},
                    false,
                    "to_program_frames_split",
                    nullptr,
                    0});
    return rows;
}

const std::vector<OrderRow>& OrderRows() {
    static const std::vector<OrderRow> rows = Rows();
    return rows;
}

class ReplyOrderTest : public ::testing::TestWithParam<size_t> {};

TEST_P(ReplyOrderTest, EndsCompleteWithTheRightImageOrFailedWithItsCause) {
    const OrderRow& row = OrderRows().at(GetParam());
    const LineSetting setting{"reply-order", row.relayOptions, {}, kKind, kImageBytes};
    TempDir dir;
    const LineRunResult run = RunOverFaultyLine(setting, 1, row.checkingDevice, dir.Path(), BinDir());
    const std::string story = std::string(LineVerdictName(run.verdict)) + " after " +
                              std::to_string(run.seconds) + " s, exit " + std::to_string(run.exitCode) +
                              "\n" + run.message + "relay:\n" + run.relayStatus;
    EXPECT_TRUE(run.verdict == LineVerdict::CompleteRight || run.verdict == LineVerdict::FailedWithCause)
        << story;

    // A row whose faults missed their frames proves nothing.
    EXPECT_GE(StatusValue(run.relayStatus, row.trap), 1) << row.trap << " did not land\n" << story;
    if (run.verdict == LineVerdict::CompleteRight) {
        // A complete run has sent every frame up to the finish, the one aimed at included.
        if (row.nextFault) {
            EXPECT_GE(StatusValue(run.relayStatus, row.nextFault), 1) << row.nextFault << "\n" << story;
        }
        EXPECT_GE(run.resends, row.minResends) << story;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplyOrderTest, ::testing::Range<size_t>(0, OrderRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return OrderRows().at(info.param).name;
                         });

}  // namespace
}  // namespace qxr::test
