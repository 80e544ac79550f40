#include "protocol/CommandExchange.h"

#include <gtest/gtest.h>

#include "RecordingComm.h"
#include "VirtualEventLoop.h"

namespace qxr {
namespace {

class ExchangeTest : public ::testing::Test {
protected:
    // Stands in for the receive path: an acknowledgement of `code` arriving after `delayMs`.
    void AckAfter(uint32_t delayMs, uint8_t code) {
        loop.Schedule(delayMs, [this, code] { state.AckedCommand = code; });
    }

    LinkState state;
    test::RecordingComm com;
    test::VirtualEventLoop loop;
    CommandExchange exchange{state, com, loop};
};

TEST_F(ExchangeTest, SendCommandWritesTheFrameAndRecordsTheCode) {
    const uint8_t flag = 0x01;
    EXPECT_TRUE(exchange.SendCommand(cmd::kWriteEncryption, 2, &flag));
    EXPECT_EQ(state.PendingCommand, 0x84);
    ASSERT_EQ(com.writes.size(), 1u);
    EXPECT_EQ(com.writes[0], "~00000084E00201FD3C\r");
}

TEST_F(ExchangeTest, SendCommandOnAClosedPortRecordsTheCodeButSendsNothing) {
    com.StopComm();
    EXPECT_FALSE(exchange.SendCommand(cmd::kFirstLink, 0, nullptr));
    EXPECT_EQ(state.PendingCommand, 0x80);
    EXPECT_TRUE(com.writes.empty());
}

TEST_F(ExchangeTest, TimeOutZeroFailsWithoutServingEvents) {
    exchange.SendCommand(cmd::kFirstLink, 0, nullptr);
    state.AckedCommand = 0x80;  // would match at the first comparison
    EXPECT_FALSE(exchange.WaitForAck(0));
    EXPECT_EQ(loop.Passes(), 0u);
    EXPECT_EQ(state.PendingCommand, 0x80);
}

TEST_F(ExchangeTest, AnAcknowledgementWithinTheTimeOutEndsTheWaitAndClearsBothCodes) {
    exchange.SendCommand(cmd::kDataPacket, 0, nullptr);
    AckAfter(4999, 0x82);
    EXPECT_TRUE(exchange.WaitForAck(5000));
    EXPECT_EQ(loop.Now(), 4999u);
    EXPECT_EQ(state.PendingCommand, 0);
    EXPECT_EQ(state.AckedCommand, 0);
}

TEST_F(ExchangeTest, AnAcknowledgementForAnotherCodeDoesNotEndTheWait) {
    exchange.SendCommand(cmd::kSecondLink, 0, nullptr);
    AckAfter(10, 0x80);
    EXPECT_FALSE(exchange.WaitForAck(1000));
    EXPECT_EQ(loop.Now(), 1000u);
    EXPECT_EQ(state.PendingCommand, 0x81);
    EXPECT_EQ(state.AckedCommand, 0x80);
}

TEST_F(ExchangeTest, AnAcknowledgementThatCameBeforeTheSendDoesNotCountForIt) {
    exchange.SendCommand(cmd::kDataPacket, 0, nullptr);
    AckAfter(5500, 0x82);
    EXPECT_FALSE(exchange.WaitForAck(5000));
    loop.Advance(600);
    exchange.SendCommand(cmd::kDataPacket, 0, nullptr);
    EXPECT_FALSE(exchange.WaitForAck(5000));
}

// After a resend, the answer to the last send may still be on its way: the wait lasts the send's
// line time at the port's rate plus the margin, counted from the send, or until it is settled, and
// leaves nothing awaited.
TEST_F(ExchangeTest, LateRepliesPassForTheLineTimeOfTheLastSendAndAMargin) {
    const std::vector<uint8_t> info(1028, 0x11);
    com.SetBaudRate(57600);
    exchange.SendCommand(cmd::kDataPacket, 2056, info.data());  // 2074 characters
    loop.Advance(100);
    const uint64_t sent = loop.Now() - 100;
    exchange.LetLateRepliesPass([] { return false; });
    // (2074 + 18) characters of 10 bits at 57600 baud: 364 ms, then 300 ms.
    EXPECT_EQ(loop.Now() - sent, 364u + kLateReplyMarginMs);
    EXPECT_EQ(state.PendingCommand, 0);
    EXPECT_EQ(state.AckedCommand, 0);
    // Long past it already: no wait at all.
    loop.Advance(5000);
    const uint64_t before = loop.Now();
    exchange.LetLateRepliesPass([] { return false; });
    EXPECT_EQ(loop.Now(), before);
    // Settled early: the wait ends with the event that settles it.
    exchange.SendCommand(cmd::kDataPacket, 2056, info.data());
    bool settled = false;
    loop.Schedule(50, [&] { settled = true; });
    const uint64_t start = loop.Now();
    exchange.LetLateRepliesPass([&] { return settled; });
    EXPECT_EQ(loop.Now() - start, 50u);
}

TEST_F(ExchangeTest, AnAcknowledgementDuringTheLastPassStillCounts) {
    exchange.SendCommand(cmd::kFinish, 0, nullptr);
    AckAfter(5000, 0x83);
    EXPECT_TRUE(exchange.WaitForAck(5000));
}

TEST_F(ExchangeTest, ADeviceErrorReplyFailsTheWait) {
    exchange.SendCommand(cmd::kFirstLink, 0, nullptr);
    loop.Schedule(20, [this] {
        state.ResetLinkState();
        state.DeviceErrorReply = true;
    });
    EXPECT_FALSE(exchange.WaitForAck(1000));
    EXPECT_EQ(loop.Now(), 20u);  // ends at the error, not at the time-out
    exchange.SendCommand(cmd::kFirstLink, 0, nullptr);
    EXPECT_FALSE(state.DeviceErrorReply);  // a new command forgets the old error
}

TEST_F(ExchangeTest, WaitsSurviveTheTickWrapping) {
    test::VirtualEventLoop wrapping(0xFFFFFF00u);
    CommandExchange ex(state, com, wrapping);
    ex.SendCommand(cmd::kFirstLink, 0, nullptr);
    wrapping.Schedule(700, [this] { state.AckedCommand = 0x80; });
    EXPECT_TRUE(ex.WaitForAck(1000));
    const uint64_t before = wrapping.Now();
    ex.PumpDelay(500);
    EXPECT_EQ(wrapping.Now() - before, 500u);
}

TEST_F(ExchangeTest, PumpDelayServesEventsForTheWholeDelay) {
    int served = 0;
    loop.Schedule(100, [&] { ++served; });
    loop.Schedule(400, [&] { ++served; });
    loop.Schedule(600, [&] { ++served; });
    exchange.PumpDelay(500);
    EXPECT_EQ(served, 2);
    EXPECT_EQ(loop.Now(), 500u);
    const uint64_t passes = loop.Passes();
    exchange.PumpDelay(0);
    EXPECT_EQ(loop.Passes(), passes);
}

TEST_F(ExchangeTest, TheCommandPauseServesEventsBeforeEachCommandFrameOnly) {
    std::vector<uint64_t> writeTimes;
    com.onWrite = [&](const std::string&) { writeTimes.push_back(loop.Now()); };
    exchange.SetCommandPause(30);
    // An event during the pause still meets the previous command as the one awaited.
    state.PendingCommand = cmd::kFirstLink;
    uint8_t pendingDuringPause = 0;
    loop.Schedule(10, [&] { pendingDuringPause = state.PendingCommand; });
    exchange.SendCommand(cmd::kSecondLink, 0, nullptr);
    exchange.SendCommand(cmd::kReadVersion, 0, nullptr);
    const uint8_t moduleByte = 0x05;
    exchange.WriteRaw(&moduleByte, 1);  // module frames and the test message are no command frames
    EXPECT_EQ(writeTimes, (std::vector<uint64_t>{30, 60, 60}));
    EXPECT_EQ(pendingDuringPause, cmd::kFirstLink);
    EXPECT_EQ(state.PendingCommand, cmd::kReadVersion);
}

}  // namespace
}  // namespace qxr
