// The port behind a faulty line and the simulated product on virtual time: bytes take their line
// time each way, the line's faults land as qxr-linerelay's would from the same options and seed,
// and the product hears each frame when its last byte is in, so a busy product loses what follows a
// packet closely.
#include <gtest/gtest.h>

#include "SimTestUtil.h"
#include "VirtualEventLoop.h"
#include "sim/FaultyLinePort.h"

namespace qxr::sim {
namespace {

const std::string kFirstLink = "~000000800000FDB8\r";
const std::string kReply1 = "~000000010000FDBF\r";
const std::string kReply5 = "~000000050000FDBB\r";

struct Bench {
    explicit Bench(FaultyLinePortOptions line = {}, SimOptions product = {}) : sim(std::move(product)),
        port(sim, [this](uint32_t delayMs, std::function<void()> fn) { loop.Schedule(delayMs, std::move(fn)); },
             [this] { return loop.Now(); }, std::move(line)) {
        port.SetReceiveHandler([this](const uint8_t* data, uint16_t length) {
            chunks.emplace_back(loop.Now(), std::string(reinterpret_cast<const char*>(data), length));
        });
        port.SetCrossingTap([this](const FaultyLinePort::Crossing& crossing) { crossings.push_back(crossing); });
        port.StartComm();
    }
    void Write(const std::string& bytes) {
        ASSERT_TRUE(port.WriteCommData(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint16_t>(bytes.size())));
    }

    qxr::test::VirtualEventLoop loop;
    DeviceSimulator sim;
    FaultyLinePort port;
    std::vector<std::pair<uint64_t, std::string>> chunks;
    std::vector<FaultyLinePort::Crossing> crossings;
};

TEST(FaultyLinePortTest, AReplyComesBackAfterBothFramesHadTheirLineTime) {
    struct Case {
        uint32_t baud;
        bool paced;
        uint64_t arrivesAtMs;
    };
    // 18 bytes at 57600: 3.1 ms each way, the product answering the moment the command is in.
    for (const Case& c : {Case{57600, true, 8}, Case{9600, true, 38}, Case{57600, false, 0}}) {
        SCOPED_TRACE(c.baud);
        FaultyLinePortOptions line;
        line.paced = c.paced;
        Bench bench(line);
        bench.port.SetBaudRate(c.baud);
        bench.Write(kFirstLink);
        bench.loop.Advance(1000);
        ASSERT_EQ(bench.chunks.size(), 1u);
        EXPECT_EQ(bench.chunks[0], std::make_pair(c.arrivesAtMs, kReply1));
    }
}

// Aimed faults land on the frame they name: the second reply held, the second command lost (no
// reply to it), and each crossing tells what went in and what came out.
TEST(FaultyLinePortTest, AimedFaultsStrikeTheFramesTheyName) {
    FaultyLinePortOptions line;
    line.toProgram.holdMs[2] = 700;
    line.toDevice.dropFrames = {3};
    Bench bench(line);
    for (int i = 0; i < 3; ++i) {
        bench.Write(kFirstLink);
        bench.loop.Advance(100);
    }
    bench.loop.Advance(2000);
    ASSERT_EQ(bench.chunks.size(), 2u);
    EXPECT_EQ(bench.chunks[0].first, 8u);
    EXPECT_GE(bench.chunks[1].first, 100u + 700u);
    EXPECT_EQ(bench.sim.Counters().firstLinks, 2u);
    ASSERT_EQ(bench.crossings.size(), 5u);  // three commands, two replies
    EXPECT_EQ(bench.crossings[4].direction, FaultyLinePort::Direction::ToDevice);
    EXPECT_EQ(bench.crossings[4].sent, kFirstLink);
    EXPECT_EQ(bench.crossings[4].out, "");
    EXPECT_EQ(bench.port.SilenceMs(), 700u);
}

// The same options and seed strike the same bytes as qxr-linerelay's lines would: the product's
// direction with the seed the relay derives for it.
TEST(FaultyLinePortTest, RandomFaultsAreTheRelaysForTheSameSeed) {
    FaultyLinePortOptions line;
    line.seed = 42;
    line.toProgram.bitErrorRate = 0.01;
    line.toProgram.strayRate = 0.5;
    line.paced = false;
    Bench bench(line);
    for (int i = 0; i < 20; ++i) bench.Write(kFirstLink);
    bench.loop.Advance(1000);
    FaultyLine relayLine(line.toProgram, ToProgramSeed(42));
    LineOutput expected;
    std::string produced;
    for (const auto& crossing : bench.crossings) {
        if (crossing.direction != FaultyLinePort::Direction::ToProgram) continue;
        for (char c : crossing.sent) relayLine.Pass(static_cast<uint8_t>(c), expected);
        produced += crossing.out;
    }
    std::string expectedBytes;
    for (const auto& piece : expected.pieces) expectedBytes += piece.bytes;
    EXPECT_EQ(produced, expectedBytes);
    EXPECT_GT(bench.port.ToProgramCounts().bitFlips, 0u);
}

// The product hears a frame when its last byte is in: a command written right behind a data packet
// reaches a product busy with its flash and is lost; written after the busy time, it is answered.
TEST(FaultyLinePortTest, ABusyProductLosesTheCommandRightBehindAPacket) {
    SimOptions product;
    product.busyMs = 300;
    Bench bench({}, product);
    bench.Write(test::DataPacket(1, 1, std::string(1024, 'x')));
    bench.Write(kFirstLink);
    bench.loop.Advance(1000);
    bench.Write(kFirstLink);
    bench.loop.Advance(1000);
    ASSERT_EQ(bench.chunks.size(), 2u);
    EXPECT_EQ(bench.chunks[0].second, kReply5);
    EXPECT_EQ(bench.chunks[1].second, kReply1);
    EXPECT_EQ(bench.sim.Counters().busyFrames, 1u);
}

}  // namespace
}  // namespace qxr::sim
