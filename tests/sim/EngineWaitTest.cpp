// The engine's waits for a product and its read-back, against the simulated product on virtual
// time: a product that comes on the line late, one that never does, Ctrl-C, and a version read
// back after the update that matches what was written or does not.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SimTestUtil.h"
#include "VirtualEventLoop.h"
#include "image/ProductKinds.h"
#include "sim/InProcessDevice.h"
#include "update/PortEngine.h"

namespace qxr::sim {
namespace {

// Remembers what the engine reports about its waits.
struct WaitLog : EngineObserver {
    void OnWaitingForProduct(int secondsLeft) override { secondsLeft_.push_back(secondsLeft); }
    std::vector<int> secondsLeft_;
};

// A port wired to a simulated product whose stream clock is the loop's, with an engine on it.
struct Rig {
    explicit Rig(SimOptions options = {}) : sim(std::move(options)) {
        sim.SetClock([this] { return loop.Now(); });
        engine.SetObserver(&log);
        port.StartComm();
    }
    // The product leaves the line for `ms`, as after an update in a stream of products.
    void TakeProductAway(uint32_t ms) {
        sim.Options().swapAfterMs = ms;
        sim.Feed(test::Command(cmd::kEnd));
    }
    // Two packets of image bytes.
    UpdateImage Image() {
        packets.packets = {std::vector<uint8_t>(1024, 0x5A), std::vector<uint8_t>(100, 0xA5)};
        packets.byteTotal = 1124;
        return UpdateImage{&packets, 1124};
    }

    qxr::test::VirtualEventLoop loop;
    DeviceSimulator sim;
    InProcessDevice port{
        sim, [this](uint32_t delayMs, std::function<void()> fn) { loop.Schedule(delayMs, std::move(fn)); }};
    PortEngine engine{port, loop, [] {
                          std::tm t{};
                          t.tm_year = 2026 - 1900;
                          t.tm_mon = 11;
                          t.tm_mday = 14;
                          t.tm_hour = 2;
                          t.tm_min = 30;
                          t.tm_sec = 5;
                          return t;
                      }};
    WaitLog log;
    PacketFile packets;
};

TEST(EngineWaitTest, KeepsTryingTheFirstLinkUntilTheProductAnswersOrTheTimeIsUp) {
    struct Case {
        const char* name;
        uint32_t awayMs;
        int64_t waitMs;
        OutcomeCode expected;
        uint32_t firstLinks;           // tries the product could have heard
        std::vector<int> secondsLeft;  // what the front end was told before each try
    };
    const Case cases[] = {
        {"answers after 2.5 s", 2500, 5000, OutcomeCode::Acknowledged, 1, {5, 4, 3, 2}},
        {"never within the wait", 60000, 3000, OutcomeCode::LinkFailed, 0, {3, 2, 1}},
        {"one try without a wait", 60000, PortEngine::kWaitOnce, OutcomeCode::LinkFailed, 0, {}},
        {"there at once", 0, 5000, OutcomeCode::Acknowledged, 1, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.awayMs > 0) rig.TakeProductAway(c.awayMs);
        const Outcome outcome = rig.engine.WaitForLink(c.waitMs);
        EXPECT_EQ(outcome.code, c.expected);
        EXPECT_EQ(rig.engine.State().Linked, c.expected == OutcomeCode::Acknowledged);
        EXPECT_EQ(rig.sim.Counters().firstLinks, c.firstLinks);
        EXPECT_EQ(rig.log.secondsLeft_, c.secondsLeft);
        if (c.expected == OutcomeCode::LinkFailed) {
            EXPECT_EQ(outcome.linkStep, 1);
        }
        // No wait runs past its end by more than the one try in flight.
        if (c.waitMs > 0 && c.expected == OutcomeCode::LinkFailed) {
            EXPECT_LE(rig.loop.Now(), static_cast<uint64_t>(c.waitMs) + kLinkAckTimeoutMs);
        }
    }
}

// A product that refuses at once is asked again only when the try's usual wait is over: a try
// takes at least the link's time-out, however soon the refusal came.
TEST(EngineWaitTest, ARefusalIsFollowedByTheRestOfTheTrysWait) {
    struct Case {
        const char* name;
        uint8_t refusedCommand;
        int64_t waitMs;
        OutcomeCode expected;
        int linkStep;
        uint32_t firstLinks;
        uint64_t endsAtMs;  // virtual time when the wait gave up
    };
    const Case cases[] = {
        {"first link refused, 5 s", cmd::kFirstLink, 5000, OutcomeCode::LinkFailed, 1, 5, 5000},
        {"first link refused, one try", cmd::kFirstLink, PortEngine::kWaitOnce, OutcomeCode::LinkFailed, 1, 1,
         1000},
        // Answered the first link: there and failing, so no more tries, but not before the second.
        {"second link refused", cmd::kSecondLink, 5000, OutcomeCode::LinkFailed, 2, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.errorReplies.push_back({reply::kFlashCheckError, c.refusedCommand, 0});
        Rig rig(options);
        const Outcome outcome = rig.engine.WaitForLink(c.waitMs);
        EXPECT_EQ(outcome.code, c.expected);
        EXPECT_EQ(outcome.linkStep, c.linkStep);
        EXPECT_EQ(rig.sim.Counters().firstLinks, c.firstLinks);
        EXPECT_GE(rig.loop.Now(), c.endsAtMs);
        EXPECT_LT(rig.loop.Now(), c.endsAtMs + 100);
    }
}

TEST(EngineWaitTest, AProductThatRefusesIsAskedOnceASecondUntilCancelled) {
    SimOptions options;
    options.errorReplies.push_back({reply::kFlashCheckError, cmd::kFirstLink, 0});
    Rig rig(options);
    rig.loop.Schedule(4500, [&] { rig.engine.RequestCancel(); });
    EXPECT_EQ(rig.engine.WaitForLink(PortEngine::kWaitForever).code, OutcomeCode::Cancelled);
    EXPECT_EQ(rig.sim.Counters().firstLinks, 5u);  // at 0, 1, 2, 3 and 4 s
    EXPECT_LT(rig.loop.Now(), 4600u) << "the cancel ends the rest of a try at once";
}

TEST(EngineWaitTest, AnUpdateAfterTheWaitGoesStraightToThePackets) {
    Rig rig;
    rig.TakeProductAway(1500);
    ASSERT_EQ(rig.engine.WaitForLink(10000).code, OutcomeCode::Acknowledged);
    const Outcome outcome = rig.engine.RunUpdate(rig.Image(), FirmwareVersion{2, 0}, UpdateMode::Passive);
    EXPECT_EQ(outcome.code, OutcomeCode::Complete);
    EXPECT_EQ(rig.sim.Counters().firstLinks, 1u) << "linked once, by the wait";
    EXPECT_EQ(rig.sim.ProductNumber(), 2u);
    EXPECT_TRUE(rig.sim.ImageComplete());
}

TEST(EngineWaitTest, CtrlCEndsAWaitWithoutEnd) {
    Rig rig;
    rig.TakeProductAway(600000);
    rig.loop.Schedule(4500, [&] { rig.engine.RequestCancel(); });
    const Outcome outcome = rig.engine.WaitForLink(PortEngine::kWaitForever);
    EXPECT_EQ(outcome.code, OutcomeCode::Cancelled);
    EXPECT_LT(rig.loop.Now(), 4600u) << "the try in flight ends at once";
    EXPECT_EQ(rig.log.secondsLeft_.front(), -1) << "no end to count down to";
}

TEST(EngineWaitTest, TheVersionReadBackAfterTheUpdateIsWhatTheFinishWrote) {
    Rig rig;
    const Outcome update = rig.engine.RunUpdate(rig.Image(), FirmwareVersion{2, 0}, UpdateMode::Passive);
    ASSERT_EQ(update.code, OutcomeCode::Complete);
    ASSERT_TRUE(update.stamp.has_value());
    EXPECT_EQ(*update.stamp, (DeviceStamp{26, 12, 14, 2, 30, 5, 2, 0}));
    const Outcome verified = rig.engine.VerifyUpdate(*update.stamp, 5000);
    EXPECT_EQ(verified.code, OutcomeCode::Acknowledged) << verified.detail;
    EXPECT_EQ(verified.stamp, update.stamp);
    EXPECT_TRUE(rig.log.secondsLeft_.empty()) << "a restarting product needs no one to reset it";
}

TEST(EngineWaitTest, AVersionThatDidNotTakeFailsTheVerifyWithBothValues) {
    SimOptions options;
    options.staleVersion = true;  // reports 2019-07-09 12:30:00, 1.8 whatever was written
    Rig rig(options);
    const Outcome update = rig.engine.RunUpdate(rig.Image(), FirmwareVersion{1, 9}, UpdateMode::Passive);
    ASSERT_EQ(update.code, OutcomeCode::Complete);
    const Outcome verified = rig.engine.VerifyUpdate(*update.stamp, 5000);
    EXPECT_EQ(verified.code, OutcomeCode::VerifyFailed);
    EXPECT_EQ(verified.detail,
              "version read back 1.8, written 1.9; update time read back 2019-07-09 12:30:00, written "
              "2026-12-14 02:30:05");
    EXPECT_EQ(DescribeOutcome(verified), verified.detail);

    // Only the time differs: the version alone is not enough.
    const DeviceStamp sameVersion{26, 12, 14, 2, 30, 5, 1, 8};
    const Outcome timeOnly = rig.engine.VerifyUpdate(sameVersion, 5000);
    EXPECT_EQ(timeOnly.code, OutcomeCode::VerifyFailed);
    EXPECT_EQ(timeOnly.detail.rfind("update time read back 2019-07-09 12:30:00", 0), 0u) << timeOnly.detail;
}

TEST(EngineWaitTest, TheReadCommandsGiveTheDevicesAnswersAsValues) {
    SimOptions options;
    options.encryptionFlag = 1;
    options.versionInfo = {24, 3, 1, 9, 8, 7, 3, 14};
    Rig rig(options);
    const Outcome version = rig.engine.ReadVersion();
    ASSERT_EQ(version.code, OutcomeCode::Acknowledged);
    EXPECT_EQ(version.stamp, options.versionInfo);
    EXPECT_EQ(StampTimeText(*version.stamp), "2024-03-01 09:08:07");
    EXPECT_EQ(StampVersionText(*version.stamp), "3.14");
    const Outcome flag = rig.engine.ReadEncryptionFlag();
    ASSERT_EQ(flag.code, OutcomeCode::Acknowledged);
    EXPECT_EQ(flag.encryptionFlag, true);

    // A product that does not answer gives no value, not the last one.
    rig.TakeProductAway(60000);
    EXPECT_EQ(rig.engine.ReadVersion().code, OutcomeCode::NotAcknowledged);
    EXPECT_FALSE(rig.engine.ReadVersion().stamp.has_value());
    EXPECT_FALSE(rig.engine.ReadEncryptionFlag().encryptionFlag.has_value());
}

}  // namespace
}  // namespace qxr::sim
