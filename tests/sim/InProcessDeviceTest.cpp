#include <gtest/gtest.h>

#include <memory>

#include "SimTestUtil.h"
#include "VirtualEventLoop.h"
#include "image/ProductKinds.h"
#include "platform/AppError.h"
#include "sim/InProcessDevice.h"
#include "update/PortEngine.h"

namespace qxr::sim {
namespace {

using test::FirstLinkModuleFrame;

const std::string kFirstLink = "~000000800000FDB8\r";
const std::string kSecondLink = "~000000810000FDB7\r";
const std::string kReply1 = "~000000010000FDBF\r";
const std::string kReply2 = "~000000020000FDBE\r";

struct Chunk {
    uint64_t atMs;
    std::string bytes;
    bool operator==(const Chunk&) const = default;
};

void PrintTo(const Chunk& chunk, std::ostream* out) {
    *out << chunk.atMs << " ms: " << PrintableBytes(chunk.bytes);
}

// The port, its simulator and the virtual clock, with every delivered chunk recorded with its time.
struct Bench {
    explicit Bench(SimOptions options = {}) : sim(std::move(options)) {
        port.SetReceiveHandler([this](const uint8_t* data, uint16_t length) {
            chunks.push_back({loop.Now(), std::string(reinterpret_cast<const char*>(data), length)});
        });
    }
    bool Write(const std::string& bytes) {
        return port.WriteCommData(reinterpret_cast<const uint8_t*>(bytes.data()),
                                  static_cast<uint16_t>(bytes.size()));
    }

    qxr::test::VirtualEventLoop loop;
    DeviceSimulator sim;
    InProcessDevice port{
        sim, [this](uint32_t delayMs, std::function<void()> fn) { loop.Schedule(delayMs, std::move(fn)); }};
    std::vector<Chunk> chunks;
};

TEST(InProcessDeviceTest, AReplyIsHandedOnWhenItsLastByteIsIn) {
    struct Case {
        uint32_t baud;
        uint32_t delayMs;
        uint64_t arrivesAtMs;
    };
    const Case cases[] = {
        // The command's 18 bytes reach the device first, then the reply's 18 come back.
        {57600, 0, 4 + 0 + 4},        // 18 bytes: 3.125 ms on the line
        {9600, 0, 19 + 0 + 19},       // 18.75 ms
        {115200, 250, 2 + 250 + 2},   // 1.5625 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        SimOptions options;
        options.replyDelayMs = c.delayMs;
        Bench bench(options);
        bench.port.SetBaudRate(c.baud);
        bench.port.StartComm();
        ASSERT_TRUE(bench.Write(kFirstLink));
        bench.loop.Advance(static_cast<uint32_t>(c.arrivesAtMs - 1));
        EXPECT_TRUE(bench.chunks.empty());
        bench.loop.Advance(1);
        EXPECT_EQ(bench.chunks, (std::vector<Chunk>{{c.arrivesAtMs, kReply1}}));
    }
}

TEST(InProcessDeviceTest, AClosedPortOrAnEmptyWriteSendsNothing) {
    Bench bench;
    EXPECT_FALSE(bench.port.IsOpen());
    EXPECT_FALSE(bench.Write(kFirstLink));
    bench.port.StartComm();
    EXPECT_FALSE(bench.port.WriteCommData(reinterpret_cast<const uint8_t*>(kFirstLink.data()), 0));
    bench.port.StopComm();
    EXPECT_FALSE(bench.Write(kFirstLink));
    bench.loop.Advance(1000);
    EXPECT_TRUE(bench.port.Writes().empty());
    EXPECT_EQ(bench.sim.Counters().framesOk, 0u);
    EXPECT_TRUE(bench.chunks.empty());
}

TEST(InProcessDeviceTest, AFailingOpenThrowsAndStaysClosed) {
    Bench bench;
    bench.port.failOpen = true;
    EXPECT_THROW(bench.port.StartComm(), AppError);
    EXPECT_FALSE(bench.port.IsOpen());
}

TEST(InProcessDeviceTest, RecordsEachWriteWithItsBaudRateAndTellsTheSimulatorTheRate) {
    Bench bench;
    bench.port.StartComm();
    bench.port.SetBaudRate(9600);
    EXPECT_EQ(bench.sim.LineRate(), 9600u);
    bench.Write(kFirstLink);
    bench.port.SetBaudRate(57600);
    bench.Write(kSecondLink);
    ASSERT_EQ(bench.port.Writes().size(), 2u);
    EXPECT_EQ(bench.port.Writes()[0].bytes, kFirstLink);
    EXPECT_EQ(bench.port.Writes()[0].baud, 9600u);
    EXPECT_EQ(bench.port.Writes()[1].baud, 57600u);
}

TEST(InProcessDeviceTest, TheModuleAnswersOnlyAtTheRateThePortRuns) {
    SimOptions options;
    options.moduleChannel = ModuleChannel::Wifi;
    Bench bench(options);
    bench.port.StartComm();
    bench.port.SetBaudRate(57600);
    bench.Write(FirstLinkModuleFrame(0));
    bench.loop.Advance(1000);
    EXPECT_TRUE(bench.chunks.empty());
    bench.port.SetBaudRate(115200);
    bench.Write(FirstLinkModuleFrame(0));
    bench.loop.Advance(1000);
    ASSERT_EQ(bench.chunks.size(), 1u);
    EXPECT_EQ(bench.chunks[0].bytes.size(), kModuleFrameBytes);
}

TEST(InProcessDeviceTest, RepliesReachingAClosedPortAreLost) {
    SimOptions options;
    options.replyDelayMs = 200;
    Bench bench(options);
    bench.port.StartComm();
    bench.Write(kFirstLink);
    bench.loop.Advance(50);
    bench.port.StopComm();
    bench.loop.Advance(1000);
    bench.port.StartComm();
    bench.loop.Advance(1000);
    EXPECT_TRUE(bench.chunks.empty());
    EXPECT_EQ(bench.port.LostBytes(), kReply1.size());
}

TEST(InProcessDeviceTest, ClosingThePortDropsTheChunkBeingGathered) {
    Bench bench;
    bench.port.SetFrameBoundary({});  // every answer waits for its quiet time
    bench.port.StartComm();
    bench.Write(FirstLinkModuleFrame(0));
    bench.loop.Advance(50);  // the module's answer is on the port, its chunk wait still running
    bench.port.StopComm();
    bench.port.StartComm();
    bench.loop.Advance(1000);
    EXPECT_TRUE(bench.chunks.empty());
}

TEST(InProcessDeviceTest, ASplitReplyArrivesInTwoChunksOnlyWhenTheGapOutlastsTheChunkWait) {
    SimOptions wide;
    wide.split = true;
    wide.splitGapMs = 150;
    Bench apart(wide);
    apart.port.StartComm();
    apart.Write(kFirstLink);
    apart.loop.Advance(1000);
    // The command takes 4 ms to reach the device; the halves, 9 bytes each, 2 ms on the line: the
    // first is through at 4 + 2, the second at 4 + 2 + 150 + 2. Neither half is a whole frame, so
    // each waits for the quiet time.
    EXPECT_EQ(apart.chunks, (std::vector<Chunk>{{106, kReply1.substr(0, 9)}, {258, kReply1.substr(9)}}));

    SimOptions narrow = wide;
    narrow.splitGapMs = 50;
    Bench joined(narrow);
    joined.port.StartComm();
    joined.Write(kFirstLink);
    joined.loop.Advance(1000);
    // The second half makes the frame whole: handed on as its last byte comes in.
    EXPECT_EQ(joined.chunks, (std::vector<Chunk>{{4 + 54, kReply1}}));
}

TEST(InProcessDeviceTest, RepliesBackToBackAreHandedOnOneByOne) {
    Bench bench;
    bench.port.StartComm();
    bench.Write(kFirstLink + kSecondLink);
    bench.loop.Advance(1000);
    // Both commands (36 bytes, 7 ms) reach the device before either answer leaves.
    EXPECT_EQ(bench.chunks, (std::vector<Chunk>{{7 + 4, kReply1}, {7 + 4 + 4, kReply2}}));
}

TEST(InProcessDeviceTest, WithoutABoundaryRuleRepliesWaitForTheQuietTime) {
    Bench bench;
    bench.port.SetFrameBoundary({});
    bench.port.StartComm();
    bench.Write(kFirstLink + kSecondLink);
    bench.loop.Advance(1000);
    EXPECT_EQ(bench.chunks, (std::vector<Chunk>{{7 + 4 + 4 + 100, kReply1 + kReply2}}));
}

TEST(InProcessDeviceTest, AModuleAnswerArrivesWholeTheMomentItIsIn) {
    // It carries a whole frame after its address byte; cutting there would break it in two.
    Bench bench;
    bench.port.SetBaudRate(9600);
    bench.port.StartComm();
    bench.Write(FirstLinkModuleFrame(0));
    bench.loop.Advance(1000);
    ASSERT_EQ(bench.chunks.size(), 1u);
    EXPECT_EQ(bench.chunks[0].bytes.size(), kModuleFrameBytes);
    EXPECT_EQ(bench.chunks[0].atMs, 22u + 22u);  // 21 bytes each way: 21.9 ms
}

TEST(InProcessDeviceTest, WithoutTheFrameRuleAChunkEndsAt2048Bytes) {
    SimOptions options;
    options.garbage = true;  // stray bytes in front of every reply
    Bench bench(options);
    bench.port.SetFrameBoundary({});
    bench.port.StartComm();
    std::string commands;
    for (int i = 0; i < 120; ++i) commands += kFirstLink;
    bench.Write(commands);
    bench.loop.Advance(5000);
    const size_t burst = 5 + kReply1.size();
    ASSERT_EQ(bench.chunks.size(), 2u);
    EXPECT_EQ(bench.chunks[0].bytes.size(), 2048u);
    EXPECT_EQ(bench.chunks[1].bytes.size(), 120 * burst - 2048u);
    EXPECT_EQ(bench.chunks[0].bytes.substr(5, 18), kReply1);
}

TEST(InProcessDeviceTest, TheDeviceBeginsALinkAfterThePortOpens) {
    SimOptions options;
    options.selfLinkMs = 300;
    Bench bench(options);
    bench.loop.Advance(1000);
    EXPECT_TRUE(bench.chunks.empty());  // nobody listening yet
    bench.port.StartComm();
    bench.loop.Advance(1000);
    EXPECT_EQ(bench.chunks, (std::vector<Chunk>{{1000 + 300 + 4, kReply1}}));
}

TEST(InProcessDeviceTest, TheReceiveHandlerMayWriteAndReceiveAgain) {
    Bench bench;
    bench.port.SetReceiveHandler([&bench](const uint8_t* data, uint16_t length) {
        const std::string bytes(reinterpret_cast<const char*>(data), length);
        bench.chunks.push_back({bench.loop.Now(), bytes});
        if (bytes == kReply1) {
            // As the dispatcher does for a link the device begins: answer and wait inside the event.
            bench.Write(kSecondLink);
            const uint64_t until = bench.loop.Now() + 1000;
            while (bench.chunks.size() < 2 && bench.loop.Now() < until) bench.loop.ServeEvents(10);
        }
    });
    bench.sim.Options().selfLinkMs = 0;
    bench.port.StartComm();
    bench.loop.Advance(1000);
    EXPECT_EQ(bench.chunks, (std::vector<Chunk>{{4, kReply1}, {4 + 4 + 4, kReply2}}));
}

TEST(InProcessDeviceTest, HeldBytesAreSettledWhenTheLineGoesQuiet) {
    Bench bench;
    bench.port.StartComm();
    bench.Write("z" + kFirstLink);  // "z~..." could still become a module frame
    bench.loop.Advance(1000);
    // The quiet time counts from when the bytes reached the product (4 ms on the line), then the
    // answer takes its own 4 ms.
    EXPECT_EQ(bench.chunks, (std::vector<Chunk>{{4 + InProcessDevice::kLineIdleMs + 4, kReply1}}));
}

TEST(InProcessDeviceTest, EventsOutlivingThePortDoNothing) {
    qxr::test::VirtualEventLoop loop;
    DeviceSimulator sim;
    int delivered = 0;
    {
        InProcessDevice port(sim, [&loop](uint32_t delayMs, std::function<void()> fn) {
            loop.Schedule(delayMs, std::move(fn));
        });
        port.SetReceiveHandler([&delivered](const uint8_t*, uint16_t) { ++delivered; });
        port.StartComm();
        port.WriteCommData(reinterpret_cast<const uint8_t*>(kFirstLink.data()), 18);
    }
    EXPECT_FALSE(loop.Idle());
    loop.Advance(1000);
    EXPECT_EQ(delivered, 0);
    EXPECT_TRUE(loop.Idle());
}

TEST(InProcessDeviceTest, ModuleConnectSwitchesTheRateOnlyAfterTheSecondLinkFrameHasLeft) {
    // On a real UART the last bytes of a frame still in the port would go out at the new rate.
    Bench bench;
    PortEngine engine(bench.port, bench.loop);
    engine.ChooseMode(UpdateMode::OnlineActive);
    bench.port.StartComm();
    EXPECT_EQ(engine.ConnectModule(kKindKpl, 0).code, OutcomeCode::ModuleConnected);
    EXPECT_EQ(bench.port.PortLog(),
              (std::vector<std::string>{"rate 9600", "write 21 bytes at 9600", "write 21 bytes at 9600",
                                        "drain", "rate 19200"}));
}

TEST(InProcessDeviceTest, ALostDeviceClosesThePortAndIsReportedOnce) {
    Bench bench;
    std::vector<std::string> reasons;
    bench.port.SetPortLostHandler([&](const std::string& reason) { reasons.push_back(reason); });
    bench.port.SetFrameBoundary({});  // every answer waits for its quiet time
    bench.port.StartComm();
    bench.Write(FirstLinkModuleFrame(0));
    bench.loop.Advance(10);  // the answer waits for its quiet time
    bench.port.LoseDevice("COM7: gone");
    bench.port.LoseDevice("COM7: gone again");
    bench.loop.Advance(1000);
    EXPECT_FALSE(bench.port.IsOpen());
    EXPECT_EQ(reasons, std::vector<std::string>{"COM7: gone"});
    EXPECT_TRUE(bench.chunks.empty());
    bench.port.StartComm();
    EXPECT_TRUE(bench.Write(kFirstLink));
    bench.loop.Advance(200);
    EXPECT_EQ(bench.chunks.size(), 1u);
}

// The in-process product on the loop's clock: a frame written right behind a data packet reaches
// a product still writing its flash and is lost; once busyMs has passed, the packet is
// acknowledged and a frame is answered again.
TEST(InProcessDeviceTest, ABusyProductLosesTheFrameRightBehindAPacket) {
    SimOptions options;
    options.busyMs = 300;
    Bench bench(options);
    bench.sim.SetClock([&bench] { return bench.loop.Now(); });
    bench.port.StartComm();
    ASSERT_TRUE(bench.Write(test::DataPacket(1, 1, "abc")));
    ASSERT_TRUE(bench.Write(kFirstLink));
    bench.loop.Advance(400);
    ASSERT_TRUE(bench.Write(kFirstLink));
    bench.loop.Advance(100);
    ASSERT_EQ(bench.chunks.size(), 2u);
    EXPECT_EQ(bench.chunks[0].bytes, "~000000050000FDBB\r");
    EXPECT_EQ(bench.chunks[1].bytes, kReply1);
    EXPECT_EQ(bench.sim.Counters().busyFrames, 1u);
}

}  // namespace
}  // namespace qxr::sim
