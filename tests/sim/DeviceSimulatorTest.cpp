/*
 * Checks the simulated boot-loader product by feeding it raw serial text and comparing what it
 * sends back, counts and keeps. Each test builds a DeviceSimulator from SimOptions, calls Feed
 * with bytes as they would arrive on the line, and reads the returned ReplyBursts, Counters, kept
 * Packets and image. Time-dependent behaviour (busy writing, product swaps) runs on a clock set
 * with SetClock, so a test moves a plain variable instead of sleeping. Fault options (dropped
 * acks, error replies, delays, split or noisy replies) are checked for the shape they give the
 * reply stream. Module-wrapped frames, the test peer and the log sink are checked the same way.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "SimTestUtil.h"
#include "sim/DeviceSimulator.h"

namespace qxr::sim {
namespace {

using test::Command;
using test::DataPacket;
using test::FirstLinkModuleFrame;
using test::Joined;
using test::SecondLinkModuleFrame;
using test::TestMessage;

// Fixed frames reused by many tests; kReply1 is what the first link gets back and kReply5 what a
// data packet gets back, as the answer table below shows.
const std::string kFirstLink = "~000000800000FDB8\r";
const std::string kSecondLink = "~000000810000FDB7\r";
const std::string kReply1 = "~000000010000FDBF\r";
const std::string kReply5 = "~000000050000FDBB\r";

// A frame around `body` (the characters between "~" and CHKSUM) with a correct CHKSUM, so a test can
// break exactly one other field.
std::string Framed(const std::string& body) {
    // The 16-bit sum is written high byte first as four hex digits, so a sum of 0x1234 becomes
    // "1234"; a test can then corrupt one inner field and know the frame fails on that field
    // alone.
    const uint16_t sum = FrameChecksum(body.data(), body.size());
    // No terminator is needed: the string is built with an explicit length of 4.
    char hex[4];
    ByteToHex(static_cast<uint8_t>(sum >> 8), hex);
    ByteToHex(static_cast<uint8_t>(sum & 0xFF), hex + 2);
    return "~" + body + std::string(hex, 4) + "\r";
}

// Reads the whole file as bytes; if the file cannot be opened the iterator range is empty and the
// result is an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One input with the exact reply text expected, used by the tables of single-frame cases.
struct ReplyCase {
    const char* name;
    std::string input;
    std::string reply;  // empty: no reply
};

TEST(DeviceSimulatorTest, AnswersEachCommandAsTheBootLoader) {
    // Eight INFO bytes for a finish command; the same bytes recur in later tests so their image
    // and status checks line up.
    const std::vector<uint8_t> finish = {19, 7, 9, 13, 45, 30, 1, 8};
    // Every input here is one well-formed frame, so even the unanswered ones (end, unknown codes,
    // wrong INFO length) must count as a good frame and not a bad one.
    const ReplyCase cases[] = {
        {"first link", kFirstLink, kReply1},
        {"second link", kSecondLink, "~000000020000FDBE\r"},
        {"data packet", DataPacket(1, 1, "\x01\x02"), kReply5},
        {"data packet without data", DataPacket(0, 1, ""), kReply5},
        {"finish", Command(cmd::kFinish, finish), "~000000060000FDBA\r"},
        {"write encryption flag", "~00000084E00201FD3C\r", "~000000080000FDB8\r"},
        {"read encryption flag", "~000000850000FDB3\r", "~00000009E00200FD40\r"},
        {"read version", "~000000860000FDB2\r", "~0000000AF0101307090C1E000108FA52\r"},
        {"end", Command(cmd::kEnd), ""},
        {"unknown code above the commands", Command(0x88), ""},
        {"reply code sent as a command", Command(0x05), ""},
        {"finish with 1 INFO byte", Command(cmd::kFinish, {1}), ""},
        {"data packet with a 3-byte header", Command(cmd::kDataPacket, {1, 0, 1}), ""},
        {"write encryption flag without INFO", Command(cmd::kWriteEncryption), ""},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh simulator per case keeps state such as the encryption flag or a kept packet from
        // leaking into the next case.
        DeviceSimulator sim;
        const std::vector<ReplyBurst> bursts = sim.Feed(c.input);
        EXPECT_EQ(Joined(bursts), c.reply);
        // An answered frame must come back as a single burst unless a split fault is set.
        EXPECT_LE(bursts.size(), 1u);  // one reply, one burst
        EXPECT_EQ(sim.Counters().framesOk, 1u);
        EXPECT_EQ(sim.Counters().framesBad, 0u);
    }
}

TEST(DeviceSimulatorTest, CountsWhatItReceived) {
    DeviceSimulator sim;
    // Five frames in one write: only the two links are answered, so acksSent is 2 while end, the
    // unknown code and the one-byte finish are only counted.
    sim.Feed(kFirstLink + kSecondLink + Command(cmd::kEnd) + Command(0x88) + Command(cmd::kFinish, {1}));
    const SimCounters& c = sim.Counters();
    EXPECT_EQ(c.firstLinks, 1u);
    EXPECT_EQ(c.secondLinks, 1u);
    EXPECT_EQ(c.endSeen, 1u);
    EXPECT_EQ(c.unknownCommands, 1u);
    EXPECT_EQ(c.finishSeen, 1u);
    EXPECT_EQ(c.malformedCommands, 1u);
    // The finish with a single INFO byte is counted as seen and as malformed, but it stores no
    // finish info.
    EXPECT_FALSE(sim.FinishInfo().has_value());
    EXPECT_EQ(c.acksSent, 2u);
}

TEST(DeviceSimulatorTest, ReadEncryptionReportsTheFlagLastWritten) {
    DeviceSimulator sim;
    // The written flag is held by the simulator and echoed in the next read; writing 0 afterwards
    // changes the read reply too.
    sim.Feed("~00000084E00201FD3C\r");
    EXPECT_EQ(sim.EncryptionFlag(), 1);
    EXPECT_EQ(Joined(sim.Feed("~000000850000FDB3\r")), "~00000009E00201FD3F\r");
    sim.Feed("~00000084E00200FD3D\r");
    EXPECT_EQ(Joined(sim.Feed("~000000850000FDB3\r")), "~00000009E00200FD40\r");
}

TEST(DeviceSimulatorTest, ReadVersionReportsTheVersionSet) {
    SimOptions options;
    // The eight version bytes from the options appear as the INFO of the read-version reply in
    // place of the defaults.
    options.versionInfo = {24, 2, 29, 23, 59, 58, 3, 12};
    DeviceSimulator sim(options);
    EXPECT_EQ(Joined(sim.Feed("~000000860000FDB2\r")), "~0000000AF01018021D173B3A030CFA31\r");
}

TEST(DeviceSimulatorTest, CountsBadFramesAndDoesNotAnswerThem) {
    // Each bad input is followed by a good first link in the same Feed, so the only reply must be
    // kReply1, with exactly one bad and one good frame counted.
    const ReplyCase cases[] = {
        {"wrong CHKSUM", "~000000800000FDB9\r", ""},
        {"wrong LCHKSUM", Framed("00000084100201"), ""},
        {"LENID shorter than the INFO", Framed("00000084E0020102"), ""},
        {"LENID longer than the INFO",
         Framed("00000084E004"
                "01"),
         ""},
        {"odd LENID",
         Framed("00000084F001"
                "0"),
         ""},
        {"lower-case hex", "~000000800000fdb8\r", ""},
        {"not a hex digit", Framed("0000008G0000"), ""},
        {"too short", "~0000\r", ""},
        {"cut off by the next frame", "~00000080", ""},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceSimulator sim;
        // The good frame after it shows the parser is back in step.
        EXPECT_EQ(Joined(sim.Feed(c.input + kFirstLink)), kReply1);
        EXPECT_EQ(sim.Counters().framesBad, 1u);
        EXPECT_EQ(sim.Counters().framesOk, 1u);
    }
}

TEST(DeviceSimulatorTest, ABadFrameReplyCodeAnswersBadFrames) {
    SimOptions options;
    options.badFrameReply = reply::kReceiveCheckError;
    DeviceSimulator sim(options);
    // With badFrameReply set, a frame failing its CHKSUM is answered with that reply code and
    // counted as an error reply instead of being ignored.
    EXPECT_EQ(Joined(sim.Feed("~000000800000FDB9\r")), "~000000030000FDBD\r");
    EXPECT_EQ(sim.Counters().errorReplies, 1u);
}

// A product writing its flash after a data packet hears nothing: what reaches it within busyMs of
// the packet is lost, whole frames and the start of a frame alike; what comes later is answered.
TEST(DeviceSimulatorTest, WhileWritingItsFlashAfterAPacketItDropsWhatArrives) {
    const std::string packet = DataPacket(2, 1, "abc");
    const std::string readVersion = Command(cmd::kReadVersion);
    // The default version reply is built from a default SimOptions, so the case table does not
    // hard-code the default version bytes.
    const std::string versionReply = [] {
        const SimOptions defaults;
        return ReplyFrameText(reply::kReadVersion, defaults.versionInfo.data(), defaults.versionInfo.size());
    }();
    // Each case feeds inputs at given clock times and expects the concatenated replies and how
    // many frames were dropped as busy.
    struct Case {
        const char* name;
        uint32_t busyMs;
        bool clock;
        std::vector<std::pair<uint64_t, std::string>> inputs;  // at ms, bytes
        std::string replies;
        uint32_t busyFrames;
    };
    // The window is half-open: input at 499 ms is dropped, input at 500 ms is answered, and a
    // frame begun inside it is dropped whole even if its end arrives after.
    const Case cases[] = {
        {"a sync right behind the packet", 500, true, {{0, packet + readVersion}}, kReply5, 1},
        {"a sync just before the flash is written", 500, true, {{0, packet}, {499, readVersion}}, kReply5, 1},
        {"a sync once it is written", 500, true, {{0, packet}, {500, readVersion}}, kReply5 + versionReply, 0},
        {"a frame begun while busy and ended after it", 500, true,
         {{0, packet}, {400, readVersion.substr(0, 9)}, {600, readVersion.substr(9)}}, kReply5, 1},
        {"not busy by default", 0, true, {{0, packet + readVersion}}, kReply5 + versionReply, 0},
        {"without a clock, only the same input behind the packet", 500, false,
         {{0, packet + readVersion}, {0, readVersion}}, kReply5 + versionReply, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.busyMs = c.busyMs;
        DeviceSimulator sim(options);
        uint64_t now = 0;
        // Without a clock only the rest of the same Feed as the packet counts as busy, so in the
        // last case the second read version, fed separately, is answered.
        if (c.clock) sim.SetClock([&now] { return now; });
        std::string replies;
        for (const auto& [at, bytes] : c.inputs) {
            // The shared `now` is moved before each Feed, so the clock callback sees the time of
            // that input.
            now = at;
            replies += Joined(sim.Feed(bytes));
        }
        EXPECT_EQ(replies, c.replies);
        EXPECT_EQ(sim.Counters().busyFrames, c.busyFrames);
        EXPECT_EQ(sim.Packets().size(), 1u) << "the packet itself is kept";
    }
}

// Only a packet the product keeps is written: a refused one leaves it listening.
TEST(DeviceSimulatorTest, ARefusedPacketLeavesTheProductListening) {
    SimOptions options;
    options.busyMs = 500;
    // The fault refuses data packet 1; a refused packet starts no flash write, so the first link
    // right behind it is answered and no byte is dropped as busy.
    options.errorReplies.push_back({reply::kReceiveCheckError, cmd::kDataPacket, 1});
    DeviceSimulator sim(options);
    sim.SetClock([] { return 0; });
    EXPECT_EQ(Joined(sim.Feed(DataPacket(2, 1, "abc") + kFirstLink)), "~000000030000FDBD\r" + kReply1);
    EXPECT_EQ(sim.Counters().busyBytes, 0u);
}

TEST(DeviceSimulatorTest, SkipsAndCountsGarbageBeforeAFrame) {
    DeviceSimulator sim;
    // Built with an explicit length because the garbage holds a NUL byte; the seven bytes are
    // skipped before the first "~" and all counted.
    const std::string garbage("xy\r\n\x00\xFFz", 7);
    EXPECT_EQ(Joined(sim.Feed(garbage + kFirstLink + kSecondLink)), kReply1 + "~000000020000FDBE\r");
    EXPECT_EQ(sim.Counters().garbageBytes, garbage.size());
    EXPECT_EQ(sim.Counters().framesOk, 2u);
    EXPECT_EQ(sim.Counters().framesBad, 0u);
}

TEST(DeviceSimulatorTest, AStrayByteRightBeforeAFrameIsSettledWhenTheLineGoesQuiet) {
    // "z~..." may still be the start of a module frame: two CRC bytes could follow.
    DeviceSimulator sim;
    EXPECT_TRUE(sim.Feed("z" + kFirstLink).empty());
    EXPECT_TRUE(sim.HasPendingInput());
    // Once the line is idle the held "z" is settled as one garbage byte and the held boot-loader
    // frame is answered.
    EXPECT_EQ(Joined(sim.LineIdle()), kReply1);
    EXPECT_FALSE(sim.HasPendingInput());
    EXPECT_EQ(sim.Counters().garbageBytes, 1u);
}

TEST(DeviceSimulatorTest, JoinsAFrameThatArrivesInPieces) {
    DeviceSimulator sim;
    // The packet is fed in 7-byte slices, each ending mid-frame and so getting no reply; the final
    // Feed sends whatever is left from the last multiple of 7, so a 620-byte frame would get 88
    // slices of 7 and then the last 4 bytes.
    const std::string packet = DataPacket(2, 1, std::string(300, '\x5A'));
    for (size_t offset = 0; offset + 7 < packet.size(); offset += 7)
        EXPECT_TRUE(sim.Feed(packet.substr(offset, 7)).empty());
    EXPECT_EQ(Joined(sim.Feed(packet.substr(packet.size() / 7 * 7))), kReply5);
    // Kept packets are keyed by packet number, so packet 1 holds the 300 data bytes.
    EXPECT_EQ(sim.Packets().at(1), std::string(300, '\x5A'));
}

TEST(DeviceSimulatorTest, AnswersEveryFrameOfOneWriteInOrder) {
    DeviceSimulator sim;
    // Three frames in one write give three bursts, one per reply, in the order the frames came.
    const std::vector<ReplyBurst> bursts = sim.Feed(kFirstLink + kSecondLink + "~000000860000FDB2\r");
    ASSERT_EQ(bursts.size(), 3u);
    EXPECT_EQ(bursts[0].bytes, kReply1);
    EXPECT_EQ(bursts[1].bytes, "~000000020000FDBE\r");
    EXPECT_EQ(bursts[2].bytes, "~0000000AF0101307090C1E000108FA52\r");
}

// One module-wrapped first link: the module's configured address, channel and line rate, the
// address in the frame, and the expected raw answer.
struct ModuleCase {
    const char* name;
    int moduleAddress;
    ModuleChannel channel;
    uint32_t lineRate;
    uint8_t frameAddress;
    std::string answer;  // empty: silent
};

TEST(DeviceSimulatorTest, ModuleAnswersTheFirstLinkAtItsAddressAndRateOnly) {
    // A module answer is the address byte, the boot-loader reply and two trailing bytes; the
    // literals differ only by address.
    const std::string at0 = std::string(1, '\x00') + kReply1 + "\x5F\xC9";
    const std::string at5 = "\x05" + kReply1 + "\x93\x05";
    const std::string at63 = "\x3F" + kReply1 + "\x47\xD8";
    const std::string at126 = "\x7E" + kReply1 + "\x6F\xEB";
    // An Inner channel answers only at 57600 and Wifi only at 115200; kAnyAddress answers address
    // 63; address 126, the same byte as "~", still parses as a module frame.
    const ModuleCase cases[] = {
        {"address 0", 0, ModuleChannel::Any, 9600, 0, at0},
        {"address 5", 5, ModuleChannel::Any, 9600, 5, at5},
        {"another address", 5, ModuleChannel::Any, 9600, 6, ""},
        {"any address", kAnyAddress, ModuleChannel::Any, 9600, 63, at63},
        {"address that is a tilde", 126, ModuleChannel::Any, 9600, 126, at126},
        {"inner at 57600", 5, ModuleChannel::Inner, 57600, 5, at5},
        {"inner at 115200", 5, ModuleChannel::Inner, 115200, 5, ""},
        {"inner at 9600", 5, ModuleChannel::Inner, 9600, 5, ""},
        {"wifi at 115200", 63, ModuleChannel::Wifi, 115200, 63, at63},
        {"wifi at 57600", 63, ModuleChannel::Wifi, 57600, 63, ""},
    };
    for (const ModuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.moduleAddress = c.moduleAddress;
        options.moduleChannel = c.channel;
        DeviceSimulator sim(options);
        sim.SetLineRate(c.lineRate);
        const std::vector<ReplyBurst> bursts = sim.Feed(FirstLinkModuleFrame(c.frameAddress));
        EXPECT_EQ(Joined(bursts), c.answer);
        EXPECT_LE(bursts.size(), 1u);
        // The module frame is counted even when it is not answered, and none of its bytes count as
        // garbage.
        EXPECT_EQ(sim.Counters().moduleFrames, 1u);
        EXPECT_EQ(sim.Counters().garbageBytes, 0u);
        EXPECT_EQ(sim.Counters().framesOk, 0u);  // the payload is not answered as a boot loader command
    }
}

TEST(DeviceSimulatorTest, ModuleTakesTheSecondLinkSilentlyThenTheBootLoaderAnswers) {
    SimOptions options;
    options.moduleAddress = 5;
    // With the gate on, boot-loader frames are ignored until a module second link has been taken.
    options.moduleGate = true;
    DeviceSimulator sim(options);
    EXPECT_TRUE(sim.Feed(kFirstLink).empty());  // not reachable before the module link
    EXPECT_EQ(sim.Counters().ignoredFrames, 1u);
    // The module first link is answered but does not by itself open the gate.
    EXPECT_EQ(sim.Feed(FirstLinkModuleFrame(5)).size(), 1u);
    EXPECT_FALSE(sim.ModuleLinked());
    EXPECT_TRUE(sim.Feed(SecondLinkModuleFrame(5)).empty());
    EXPECT_TRUE(sim.ModuleLinked());
    EXPECT_EQ(sim.Counters().moduleLinks, 1u);
    EXPECT_EQ(Joined(sim.Feed(kFirstLink)), kReply1);
}

TEST(DeviceSimulatorTest, AModuleFrameWithAWrongCrcGetsNoModuleAnswer) {
    DeviceSimulator sim;
    std::string frame = FirstLinkModuleFrame(0);
    // Flips the lowest bit of byte 20 of the module frame; the test expects this to make its CRC
    // fail.
    frame[20] = static_cast<char>(frame[20] ^ 0x01);
    std::string replies = Joined(sim.Feed(frame));
    // Flushing with LineIdle makes sure no held bytes are later settled into a module answer.
    replies += Joined(sim.LineIdle());
    EXPECT_EQ(sim.Counters().moduleAnswers, 0u);
    EXPECT_EQ(sim.Counters().moduleFrames, 0u);
    // A module answer at address 0 would start with a NUL byte, so finding none shows nothing was
    // answered as a module.
    EXPECT_EQ(replies.find('\x00'), std::string::npos);  // nothing addressed like a module answer
}

struct TestPeerCase {
    const char* name;
    bool enabled;
    int moduleAddress;
    uint8_t messageAddress;
    bool answers;
};

TEST(DeviceSimulatorTest, TestPeerAnswersTheTestMessageWithNineBytes) {
    // The peer answers only when enabled and the address matches or the module address is
    // kAnyAddress; every message is counted either way.
    const TestPeerCase cases[] = {
        {"address 0", true, 0, 0, true},        {"address 5", true, 5, 5, true},
        {"another address", true, 5, 6, false}, {"any address", true, kAnyAddress, 63, true},
        {"disabled", false, 0, 0, false},
    };
    for (const TestPeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.testPeer = c.enabled;
        options.moduleAddress = c.moduleAddress;
        DeviceSimulator sim(options);
        const std::string answer = Joined(sim.Feed(TestMessage(c.messageAddress)));
        EXPECT_EQ(sim.Counters().testMessages, 1u);
        EXPECT_EQ(sim.Counters().garbageBytes, 0u);
        if (!c.answers) {
            EXPECT_EQ(answer, "");
            continue;
        }
        ASSERT_EQ(answer.size(), kTestAnswerBytes);
        // The answer begins with the eight bytes of the message itself, so bytes 5 and 6 being
        // 0x55 and 0xAA are checked inside that echoed part.
        EXPECT_EQ(answer.substr(0, 8), TestMessage(c.messageAddress));
        EXPECT_EQ(static_cast<uint8_t>(answer[5]), 0x55);
        EXPECT_EQ(static_cast<uint8_t>(answer[6]), 0xAA);
    }
}

TEST(DeviceSimulatorTest, DropsTheNthAcknowledgement) {
    SimOptions options;
    // Acknowledgements are numbered from 1 across all commands: the 2nd (second link) and 4th (the
    // first resend of packet 2) are dropped, the 5th is sent.
    options.dropAcks = {2, 4};
    DeviceSimulator sim(options);
    std::vector<std::string> replies;
    for (const std::string& command :
         {kFirstLink, kSecondLink, DataPacket(2, 1, "a"), DataPacket(2, 2, "b"), DataPacket(2, 2, "b")})
        replies.push_back(Joined(sim.Feed(command)));
    EXPECT_EQ(replies, (std::vector<std::string>{kReply1, "", kReply5, "", kReply5}));
    EXPECT_EQ(sim.Counters().acksDropped, 2u);
    // Dropped acknowledgements are not counted as sent: five replies made, two dropped, three
    // sent.
    EXPECT_EQ(sim.Counters().acksSent, 3u);
}

TEST(DeviceSimulatorTest, DropsAPacketsAcknowledgementsForItsFirstAttempts) {
    struct Case {
        const char* name;
        DropPacketFault fault;
        // Whether each of four sends of packet 2 got kReply5.
        std::vector<bool> answered;  // packet 2, attempts 1 to 4
    };
    // The second fault field is how many attempts lose their ack, with 0 dropping every attempt; a
    // fault on packet 3 leaves packet 2 alone.
    const Case cases[] = {
        {"acknowledged only at the fourth attempt", {2, 3}, {false, false, false, true}},
        {"acknowledged at the second attempt", {2, 1}, {false, true, true, true}},
        {"never acknowledged", {2, 0}, {false, false, false, false}},
        {"another packet", {3, 0}, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.dropPackets = {c.fault};
        DeviceSimulator sim(options);
        EXPECT_EQ(Joined(sim.Feed(DataPacket(2, 1, "a"))), kReply5);
        std::vector<bool> answered;
        for (int attempt = 0; attempt < 4; ++attempt)
            answered.push_back(Joined(sim.Feed(DataPacket(2, 2, "b"))) == kReply5);
        EXPECT_EQ(answered, c.answered);
        // Four sends of packet 2 after the first count as three resends whether or not their acks
        // were dropped.
        EXPECT_EQ(sim.Counters().resends, 3u);
    }
}

TEST(DeviceSimulatorTest, AnswersWithAnErrorReplyWhereTheFaultSaysSo) {
    SimOptions options;
    // The first link is refused with one reply code and data packet 2 with another; packets 1 and
    // 3 are still acknowledged.
    options.errorReplies = {{reply::kFlashCheckError, cmd::kDataPacket, 2},
                            {reply::kStartCheckError, cmd::kFirstLink, 0}};
    DeviceSimulator sim(options);
    EXPECT_EQ(Joined(sim.Feed(kFirstLink)), "~000000070000FDB9\r");
    EXPECT_EQ(Joined(sim.Feed(DataPacket(3, 1, "a"))), kReply5);
    EXPECT_EQ(Joined(sim.Feed(DataPacket(3, 2, "b"))), "~000000040000FDBC\r");
    EXPECT_EQ(Joined(sim.Feed(DataPacket(3, 3, "c"))), kReply5);
    EXPECT_EQ(sim.Packets().count(2), 0u);  // refused packets are not kept
    EXPECT_EQ(sim.Counters().errorReplies, 2u);
}

TEST(DeviceSimulatorTest, AnErrorReplyToFinishWritesNoImage) {
    test::TempDir dir;
    SimOptions options;
    options.imageOut = (dir.Path() / "image.bin").string();
    // When the finish is refused neither the finish info is stored nor the image file written,
    // though a packet was kept.
    options.errorReplies = {{reply::kReceiveCheckError, cmd::kFinish, 0}};
    DeviceSimulator sim(options);
    sim.Feed(DataPacket(1, 1, "abc"));
    EXPECT_EQ(Joined(sim.Feed(Command(cmd::kFinish, {19, 7, 9, 13, 45, 30, 1, 8}))), "~000000030000FDBD\r");
    EXPECT_FALSE(sim.FinishInfo().has_value());
    EXPECT_FALSE(std::filesystem::exists(options.imageOut));
}

TEST(DeviceSimulatorTest, ShapesRepliesByTheFaultOptions) {
    SimOptions delayed;
    delayed.replyDelayMs = 250;
    DeviceSimulator delayedSim(delayed);
    std::vector<ReplyBurst> bursts = delayedSim.Feed(kFirstLink);
    ASSERT_EQ(bursts.size(), 1u);
    // The delay option does not change the bytes; it is carried on the burst for the sender to
    // apply.
    EXPECT_EQ(bursts[0].delayMs, 250u);

    SimOptions noisy;
    noisy.garbage = true;
    DeviceSimulator noisySim(noisy);
    bursts = noisySim.Feed(kFirstLink);
    ASSERT_EQ(bursts.size(), 1u);  // the garbage travels in the reply's own burst
    const std::string& bytes = bursts[0].bytes;
    ASSERT_GT(bytes.size(), kReply1.size());
    // The garbage has no "~" or "\r", so the first of either is where the real reply begins, at
    // the end of the same burst.
    EXPECT_EQ(bytes.find_first_of("~\r"), bytes.size() - kReply1.size());
    EXPECT_EQ(bytes.substr(bytes.size() - kReply1.size()), kReply1);

    SimOptions split;
    split.split = true;
    split.splitGapMs = 180;
    split.replyDelayMs = 40;
    DeviceSimulator splitSim(split);
    bursts = splitSim.Feed(kFirstLink);
    ASSERT_EQ(bursts.size(), 2u);
    EXPECT_FALSE(bursts[0].bytes.empty());
    EXPECT_FALSE(bursts[1].bytes.empty());
    // A split reply is two non-empty parts that join back to the reply; the first part carries the
    // reply delay and the second the gap.
    EXPECT_EQ(bursts[0].bytes + bursts[1].bytes, kReply1);
    EXPECT_EQ(bursts[0].delayMs, 40u);
    EXPECT_EQ(bursts[0].gapMs, 0u);
    EXPECT_EQ(bursts[1].gapMs, 180u);
}

TEST(DeviceSimulatorTest, BeginsALinkByItselfWhenThePortOpens) {
    DeviceSimulator quiet;
    // With no self-link time set, opening the port sends nothing.
    EXPECT_TRUE(quiet.PortOpened().empty());

    SimOptions options;
    options.selfLinkMs = 300;
    DeviceSimulator sim(options);
    // The unasked first-link reply comes after selfLinkMs and is counted as a self link, not an
    // acknowledgement.
    const std::vector<ReplyBurst> bursts = sim.PortOpened();
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0].bytes, kReply1);
    EXPECT_EQ(bursts[0].delayMs, 300u);
    EXPECT_EQ(sim.Counters().selfLinks, 1u);
    EXPECT_EQ(sim.Counters().acksSent, 0u);  // unasked: not an acknowledgement
}

TEST(DeviceSimulatorTest, WritesThePacketsInNumberOrderAtFinish) {
    test::TempDir dir;
    SimOptions options;
    options.imageOut = (dir.Path() / "image.bin").string();
    DeviceSimulator sim(options);
    const std::string p1(1024, '\x11');
    const std::string p2(1024, '\x22');
    // Built with an explicit length so the embedded NUL stays part of packet 3.
    const std::string p3("\x33\x00\x34", 3);
    sim.Feed(DataPacket(3, 3, p3));
    sim.Feed(DataPacket(3, 1, p1));
    sim.Feed(DataPacket(3, 2, std::string(1024, '\x7F')));
    // A second copy of packet 2 replaces the 0x7F bytes and counts one resend.
    sim.Feed(DataPacket(3, 2, p2));  // the resend replaces the first copy
    EXPECT_TRUE(sim.ImageComplete());
    EXPECT_EQ(sim.Counters().resends, 1u);
    EXPECT_EQ(sim.Packets().size(), 3u);
    // Packets are held in memory until finish; the image file appears only then.
    EXPECT_FALSE(std::filesystem::exists(options.imageOut));  // written at finish, not before

    const std::vector<uint8_t> finish = {19, 7, 9, 13, 45, 30, 1, 8};
    EXPECT_EQ(Joined(sim.Feed(Command(cmd::kFinish, finish))), "~000000060000FDBA\r");
    // The image joins the kept packets by number regardless of arrival order: 1024 + 1024 + 3 =
    // 2051 bytes.
    EXPECT_EQ(sim.Image(), p1 + p2 + p3);
    EXPECT_EQ(ReadFile(options.imageOut), p1 + p2 + p3);
    ASSERT_TRUE(sim.FinishInfo().has_value());
    EXPECT_EQ(std::vector<uint8_t>(sim.FinishInfo()->begin(), sim.FinishInfo()->end()), finish);
    EXPECT_TRUE(sim.ImageWriteError().empty());
    // The status shows the finish INFO as two-digit upper-case hex, so 19 appears as 13 and 45 as
    // 2D.
    EXPECT_NE(sim.StatusText().find("finish_info=13 07 09 0D 2D 1E 01 08\n"), std::string::npos);
    EXPECT_NE(sim.StatusText().find("image_bytes=2051\n"), std::string::npos);
}

TEST(DeviceSimulatorTest, ReadVersionReportsWhatTheLastFinishWroteUnlessItIsStale) {
    const std::vector<uint8_t> finish = {26, 12, 14, 2, 30, 5, 2, 0};
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "stale" : "stores it");
        SimOptions options;
        options.staleVersion = stale;
        DeviceSimulator sim(options);
        sim.Feed(DataPacket(1, 1, "abc"));
        sim.Feed(Command(cmd::kFinish, finish));
        // With staleVersion the read reply keeps the configured version bytes; otherwise it
        // reports the eight INFO bytes of the last finish.
        const std::array<uint8_t, 8> reported = stale ? options.versionInfo : std::array<uint8_t, 8>{26, 12, 14, 2, 30, 5, 2, 0};
        EXPECT_EQ(Joined(sim.Feed(Command(cmd::kReadVersion))),
                  ReplyFrameText(reply::kReadVersion, reported.data(), reported.size()));
    }
}

TEST(DeviceSimulatorTest, AStreamOfProductsGoesSilentAfterEachEndThenAFreshOneAnswers) {
    test::TempDir dir;
    SimOptions options;
    options.swapAfterMs = 4000;
    // "%n" in the image path is filled with the product number, so each product writes its own
    // file.
    options.imageOut = (dir.Path() / "unit-%n.bin").string();
    DeviceSimulator sim(options);
    uint64_t now = 1000;
    // The clock starts at 1000 ms; the first product answers at once because no end has been seen
    // yet.
    sim.SetClock([&now] { return now; });
    const std::string firstLinkReply = ReplyFrameText(reply::kFirstLink);
    const std::vector<uint8_t> finish = {26, 12, 14, 2, 30, 5, 2, 0};

    for (uint32_t product = 1; product <= 2; ++product) {
        SCOPED_TRACE(product);
        // The next product is on the line once something reaches it after the gap.
        EXPECT_EQ(Joined(sim.Feed(Command(cmd::kFirstLink))), firstLinkReply);
        EXPECT_EQ(sim.ProductNumber(), product);
        EXPECT_TRUE(sim.Packets().empty()) << "a fresh product holds nothing";
        sim.Feed(DataPacket(1, 1, std::string(3, static_cast<char>('0' + product))));
        sim.Feed(Command(cmd::kFinish, finish));
        EXPECT_EQ(ReadFile((dir.Path() / ("unit-" + std::to_string(product) + ".bin")).string()),
                  std::string(3, static_cast<char>('0' + product)));
        sim.Feed(Command(cmd::kEnd));
        // Off the line: nothing answers, not even read version.
        now += 3999;
        EXPECT_EQ(Joined(sim.Feed(Command(cmd::kFirstLink))), "");
        EXPECT_EQ(Joined(sim.Feed(Command(cmd::kReadVersion))), "");
        // Reaching 4000 ms lets the next fed frame meet a fresh product with no packets and the
        // configured version.
        now += 1;
    }
    // The third product reports the factory's version, not what the second one was given.
    EXPECT_EQ(Joined(sim.Feed(Command(cmd::kReadVersion))),
              ReplyFrameText(reply::kReadVersion, options.versionInfo.data(), options.versionInfo.size()));
    EXPECT_EQ(sim.ProductNumber(), 3u);
    EXPECT_NE(sim.StatusText().find("products=3\n"), std::string::npos);
    EXPECT_EQ(sim.Counters().ignoredFrames, 4u);
}

TEST(DeviceSimulatorTest, AMissingPacketLeavesTheImageIncomplete) {
    DeviceSimulator sim;
    sim.Feed(DataPacket(3, 1, "a"));
    sim.Feed(DataPacket(3, 3, "c"));
    EXPECT_FALSE(sim.ImageComplete());
    // Image joins only the packets present, so packets 1 and 3 give "ac" while the status reports
    // it incomplete.
    EXPECT_EQ(sim.Image(), "ac");
    EXPECT_NE(sim.StatusText().find("image_complete=0\n"), std::string::npos);
}

TEST(DeviceSimulatorTest, AnImageThatCannotBeWrittenIsReported) {
    test::TempDir dir;
    SimOptions options;
    options.imageOut = (dir.Path() / "no-such-dir" / "image.bin").string();
    DeviceSimulator sim(options);
    sim.Feed(DataPacket(1, 1, "abc"));
    sim.Feed(Command(cmd::kFinish, {19, 7, 9, 13, 45, 30, 1, 8}));
    // The write error text names the missing directory; the image stays in memory.
    EXPECT_NE(sim.ImageWriteError().find("no-such-dir"), std::string::npos);
    EXPECT_EQ(sim.Image(), "abc");  // still there in memory
}

TEST(DeviceSimulatorTest, LogsOneLinePerFrameReceivedAndSent) {
    DeviceSimulator sim;
    std::vector<std::string> lines;
    sim.SetLogSink([&lines](const std::string& line) { lines.push_back(line); });
    sim.Feed(kFirstLink);
    ASSERT_EQ(lines.size(), 2u);
    // Each line gives direction, frame kind and the frame text with the carriage return shown as a
    // backslash and "r".
    EXPECT_EQ(lines[0], "RX first-link ~000000800000FDB8\\r");
    EXPECT_EQ(lines[1], "TX reply 1 ~000000010000FDBF\\r");
}

TEST(DeviceSimulatorTest, LineTimeIsTenBitsAByteRoundedUp) {
    // The time is bytes × 10 bits × 1000 / rate rounded up to whole ms, so 18 bytes at 57600 is
    // 3.125 ms, giving 4; a rate of 0 gives 0.
    EXPECT_EQ(LineTimeMs(18, 57600), 4u);       // 3.125 ms
    EXPECT_EQ(LineTimeMs(18, 9600), 19u);       // 18.75 ms
    EXPECT_EQ(LineTimeMs(2074, 115200), 181u);  // 180.03 ms
    EXPECT_EQ(LineTimeMs(96, 9600), 100u);      // exactly 100 ms
    EXPECT_EQ(LineTimeMs(18, 0), 0u);
}

}  // namespace
}  // namespace qxr::sim
