// The relay's faults land where they are meant to, and a seed repeats a run exactly.
#include "sim/FaultyLine.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "protocol/FrameCodec.h"
#ifndef _WIN32
#include "sim/LineRelay.h"
#endif

namespace qxr::sim {
namespace {

// Builds the product's answer frame for a data packet; the tests treat it as 18 characters (the
// stray case compares the first 18 characters with it, and the code change writes at 18 + 8).
std::string Ack() {
    CommandFrame frame;
    frame.CID2 = reply::kDataPacket;
    return EncodeFrameText(frame);
}

// Builds a data packet frame with `dataBytes` bytes of data and packet number `number`. The data
// bytes are derived from the number, so packets with different numbers differ in their content.
std::string DataPacket(uint16_t number, size_t dataBytes = 8) {
    CommandFrame frame;
    frame.CID2 = cmd::kDataPacket;
    // LENID is twice the INFO byte count, four header bytes plus the data. For 100 data bytes that
    // gives 208, and the frame text is 18 + 208 = 226 characters, which is why the split case
    // expects the cut at 113.
    frame.LENID = static_cast<int16_t>(2 * (4 + dataBytes));
    frame.INFO[0] = 3;
    // The packet number goes into INFO[2] and INFO[3], low byte first. For 258, INFO[2] is 2 and
    // INFO[3] is 1.
    frame.INFO[2] = static_cast<uint8_t>(number & 0xFF);
    frame.INFO[3] = static_cast<uint8_t>(number >> 8);
    for (size_t i = 0; i < dataBytes; ++i) frame.INFO[4 + i] = static_cast<uint8_t>(0x11 * i + number);
    return EncodeFrameText(frame);
}

// What comes out, a silence written as "{MS}" where it falls.
std::string PassAll(FaultyLine& line, const std::string& bytes) {
    // Feeds the line one byte at a time, as the relay and the port do, so every fault decision is
    // made per byte.
    LineOutput out;
    for (char c : bytes) line.Pass(static_cast<uint8_t>(c), out);
    std::string text;
    for (const LineOutput::Piece& piece : out.pieces) {
        // A piece's silence is written ahead of that piece's bytes. A piece may carry only a
        // silence, which is how a stall after the last frame shows up at the end of the text.
        if (piece.silenceMs > 0) text += "{" + std::to_string(piece.silenceMs) + "}";
        text += piece.bytes;
    }
    return text;
}

// Only the bytes, silences left out.
std::string BytesOf(const std::string& passed) {
    std::string bytes;
    bool inSilence = false;
    // The braces belong to the silence markers, so both '{' and '}' are left out: '{' is seen
    // before the append and '}' after it.
    for (char c : passed) {
        if (c == '{') inSilence = true;
        if (!inSilence) bytes += c;
        if (c == '}') inSilence = false;
    }
    return bytes;
}

// Each fault is tried on its own line with seed 1, so a result can come only from the one fault
// that is set.
TEST(FaultyLine, EachFaultLandsWhereItIsMeant) {
    const std::string three = Ack() + Ack() + Ack();
    std::string secondChanged = three;
    secondChanged[18 + 8] = '4';  // the second frame's code: 05 -> 04, CHKSUM as it was

    LineFaults none;
    FaultyLine clean(none, 1);
    EXPECT_EQ(PassAll(clean, three), three);

    LineFaults change;
    change.changeFrame = 2;
    change.changeCode = reply::kFlashCheckError;
    FaultyLine changing(change, 1);
    EXPECT_EQ(PassAll(changing, three), secondChanged);
    EXPECT_EQ(changing.Counts().codesChanged, 1u);

    LineFaults stray;
    // At rate 1 a stray byte is added at every chance. The tests below only require at least one
    // per frame and none before the first frame's end.
    stray.strayRate = 1;
    FaultyLine straying(stray, 1);
    const std::string strayed = PassAll(straying, three);
    // Stray bytes are the only addition here, so the output's extra length must equal the count.
    EXPECT_EQ(straying.Counts().strayBytes, strayed.size() - three.size());
    EXPECT_GE(straying.Counts().strayBytes, 3u);
    EXPECT_EQ(strayed.substr(0, 18), Ack());  // after the carriage return, never inside a frame

    LineFaults stall;
    stall.stallRate = 1;
    stall.stallMs = 6000;
    FaultyLine stalling(stall, 1);
    const std::string a = Ack();
    // Each stall falls after a frame's last byte, so all three frames arrive whole, each followed
    // by its silence.
    EXPECT_EQ(PassAll(stalling, three), a + "{6000}" + a + "{6000}" + a + "{6000}");
}

// Faults aimed at frames by number: each lands on its frame and no other, at the right place in it,
// and is counted.
TEST(FaultyLine, FrameFaultsLandOnTheirFramesOnly) {
    const std::string a = Ack();
    const std::string three = a + a + a;
    const std::string p = DataPacket(1, 100);
    struct Case {
        const char* name;
        LineFaults faults;
        std::string in;
        std::string expected;
        // The case names which count it checks through a pointer to a member of `LineFaultCounts`,
        // so every case asserts exactly one counter.
        uint32_t LineFaultCounts::*counter;
        uint32_t count;
    };
    // Lets each case fill its `LineFaults` inline with a setter lambda, since the aggregate
    // initialiser below cannot run statements.
    auto faults = [](auto set) {
        LineFaults f;
        set(f);
        return f;
    };
    // Frames are counted from 1. Faults aimed past the last frame, or at a frame that never ends,
    // change nothing and count nothing.
    const Case cases[] = {
        {"held before its first byte", faults([](LineFaults& f) { f.holdMs[2] = 6000; }), three,
         a + "{6000}" + a + a, &LineFaultCounts::framesHeld, 1},
        {"two held", faults([](LineFaults& f) { f.holdMs = {{1, 500}, {3, 700}}; }), three,
         "{500}" + a + a + "{700}" + a, &LineFaultCounts::framesHeld, 2},
        {"a hold beyond the last frame", faults([](LineFaults& f) { f.holdMs[4] = 500; }), three, three,
         &LineFaultCounts::framesHeld, 0},
        {"split in halves", faults([](LineFaults& f) { f.splitMs[2] = 200; }), three,
         a + a.substr(0, 9) + "{200}" + a.substr(9) + a, &LineFaultCounts::framesSplit, 1},
        {"a long frame split in halves", faults([](LineFaults& f) { f.splitMs[1] = 200; }), p,
         p.substr(0, 113) + "{200}" + p.substr(113), &LineFaultCounts::framesSplit, 1},
        // Cut off by the next "~", it goes on unsplit rather than waiting for a carriage return.
        {"a split frame that never ends", faults([](LineFaults& f) { f.splitMs[1] = 200; }), "~0012" + a,
         "~0012" + a, &LineFaultCounts::framesSplit, 0},
        {"doubled, the copy straight after", faults([](LineFaults& f) { f.doubleFrames = {1, 3}; }), three,
         a + a + a + a + a, &LineFaultCounts::framesDoubled, 2},
        {"lost whole", faults([](LineFaults& f) { f.dropFrames = {2}; }), three, a + a,
         &LineFaultCounts::framesDropped, 1},
        {"lost with the line feed between frames kept", faults([](LineFaults& f) { f.dropFrames = {1}; }),
         a + "\n" + a, "\n" + a, &LineFaultCounts::framesDropped, 1},
        {"held and split", faults([](LineFaults& f) {
             // Hold and split on the same frame: the hold comes before its first byte and the
             // split at its middle, and only the split is checked by this case's counter.
             f.holdMs[1] = 6000;
             f.splitMs[1] = 200;
         }),
         a, "{6000}" + a.substr(0, 9) + "{200}" + a.substr(9), &LineFaultCounts::framesSplit, 1},
        // A lost frame is not held: nothing of it comes to hold.
        {"held but lost", faults([](LineFaults& f) {
             f.holdMs[2] = 6000;
             f.dropFrames = {2};
         }),
         three, a + a, &LineFaultCounts::framesHeld, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh line, so the frame numbering and the counts start over.
        FaultyLine line(c.faults, 1);
        EXPECT_EQ(PassAll(line, c.in), c.expected) << c.name;
        EXPECT_EQ(line.Counts().*c.counter, c.count) << c.name;
    }
}

// A damaged frame still reads as a frame, but its check fails; one bit of it differs, the frames
// around it are untouched.
TEST(FaultyLine, ADamagedFrameFailsItsCheckByOneBit) {
    // Short, long and reply frames, so the damage is shown to hold whatever the frame's length.
    const std::vector<std::string> frames = {DataPacket(1), DataPacket(2, 1024), Ack()};
    for (const std::string& frame : frames) {
        LineFaults faults;
        faults.damageFrames = {2};
        FaultyLine line(faults, 1);
        const std::string out = PassAll(line, frame + frame + frame);
        // Damage only flips bits. It never adds or removes a byte, so the three frames keep their
        // places.
        ASSERT_EQ(out.size(), 3 * frame.size());
        EXPECT_EQ(out.substr(0, frame.size()), frame);
        EXPECT_EQ(out.substr(2 * frame.size()), frame);
        const std::string damaged = out.substr(frame.size(), frame.size());
        EXPECT_EQ(CheckReceivedFrame(damaged.data(), damaged.size()), FrameIntegrity::BadChecksum) << frame;
        int bits = 0;
        // XOR leaves set only the bits that differ, and popcount counts them. A total of 1 over
        // the whole frame means exactly one bit was flipped.
        for (size_t i = 0; i < frame.size(); ++i)
            bits += std::popcount(static_cast<uint8_t>(frame[i] ^ damaged[i]));
        EXPECT_EQ(bits, 1) << frame;
        EXPECT_EQ(line.Counts().framesDamaged, 1u);
    }
}

TEST(FaultyLine, TheSameSeedDamagesTheSameWayAndAnotherOtherwise) {
    LineFaults faults;
    faults.bitErrorRate = 0.01;
    faults.dropRate = 0.01;
    faults.doubleRate = 0.01;
    std::string bytes;
    for (int i = 0; i < 50; ++i) bytes += Ack();
    // `a` and `b` share seed 7 and must match byte for byte, while `c` with seed 8 must differ.
    FaultyLine a(faults, 7);
    FaultyLine b(faults, 7);
    FaultyLine c(faults, 8);
    const std::string outA = PassAll(a, bytes);
    EXPECT_EQ(outA, PassAll(b, bytes));
    EXPECT_NE(outA, PassAll(c, bytes));
    EXPECT_NE(outA, bytes);
    EXPECT_GT(a.Counts().bitFlips, 0u);
    // Bit flips keep the length, each dropped byte removes one and each doubled byte adds one. For
    // example, 3 drops and 2 doubles leave the output one byte shorter than the input.
    EXPECT_EQ(outA.size(), bytes.size() - a.Counts().dropped + a.Counts().doubled);
}

// Random damage on a line with a doubled frame: the copy is what came out the first time, damage and
// all, so the two arrive alike.
TEST(FaultyLine, ADoubledFrameRepeatsItsDamage) {
    LineFaults faults;
    faults.bitErrorRate = 0.02;
    faults.doubleFrames = {1};
    const std::string frame = DataPacket(1, 40);
    FaultyLine line(faults, 3);
    // Silences are stripped so the two halves can be compared as bytes alone.
    const std::string out = BytesOf(PassAll(line, frame));
    ASSERT_EQ(out.size() % 2, 0u);
    EXPECT_EQ(out.substr(0, out.size() / 2), out.substr(out.size() / 2));
    // With seed 3 and rate 0.02 the first copy is damaged, so the equal halves show that the
    // damage was repeated, not that the frame passed clean.
    EXPECT_NE(out.substr(0, out.size() / 2), frame);
}

#ifndef _WIN32

// The frame faults as the relay's options give them, one direction's as text.
std::string FrameFaultsText(const LineFaults& f) {
    std::string text;
    // The kinds are always listed in a fixed order (hold, split, damage, drop-frame,
    // double-frame), whatever order the options were given in. Kinds with no frames are left out.
    auto list = [&](const char* name, const auto& frames) {
        if (frames.empty()) return;
        text += std::string(text.empty() ? "" : " ") + name;
        for (const auto& frame : frames) {
            // Entries that carry a second value (the hold and split times) print as "N:MS", and
            // plain frame numbers print as "N".
            if constexpr (requires { frame.second; })
                text += " " + std::to_string(frame.first) + ":" + std::to_string(frame.second);
            else
                text += " " + std::to_string(frame);
        }
    };
    list("hold", f.holdMs);
    list("split", f.splitMs);
    list("damage", f.damageFrames);
    list("drop-frame", f.dropFrames);
    list("double-frame", f.doubleFrames);
    return text;
}

// "up" options fill the toProgram faults and "down" ones the toDevice faults. A list such as
// "5,7:250" gives each frame the same time, and a repeated option adds to the list.
TEST(LineRelayArgs, FrameFaultsGoToTheirDirection) {
    struct Case {
        std::vector<std::string> args;
        std::string toProgram;
        std::string toDevice;
    };
    const Case cases[] = {
        {{"--up-hold", "3:6000"}, "hold 3:6000", ""},
        {{"--down-hold", "5,7:250"}, "", "hold 5:250 7:250"},
        {{"--down-damage", "5,7"}, "", "damage 5 7"},
        {{"--down-damage", "5", "--down-damage", "9"}, "", "damage 5 9"},
        {{"--down-drop-frame", "6"}, "", "drop-frame 6"},
        {{"--up-double-frame", "4"}, "double-frame 4", ""},
        {{"--up-split", "3:200"}, "split 3:200", ""},
        {{"--up-damage", "1", "--down-split", "2:0", "--up-drop-frame", "8", "--down-double-frame", "3"},
         "damage 1 drop-frame 8", "split 2:0 double-frame 3"},
        {{"--up-hold", "4:6000", "--down-damage", "7"}, "hold 4:6000", "damage 7"},
    };
    for (const Case& c : cases) {
        // Every parse gets a device argument first, so only the fault options vary between cases.
        std::vector<std::string> args = {"--device", "/dev/null"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const LineRelayOptions options = ParseLineRelayArgs(args);
        EXPECT_EQ(FrameFaultsText(options.toProgram), c.toProgram) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(FrameFaultsText(options.toDevice), c.toDevice) << c.args[0] << " " << c.args[1];
    }
}

// --rate: the program's rate (auto), a fixed one, or none at all for a port that ignores the rate.
TEST(LineRelayArgs, ReadsTheLineRate) {
    struct Case {
        const char* rate;
        uint32_t lineRate;
        bool unpaced;
    };
    // "auto" and "off" both leave the rate at 0; only "off" also sets the line unpaced.
    for (const Case& c : {Case{"auto", 0, false}, Case{"9600", 9600, false}, Case{"off", 0, true}}) {
        const LineRelayOptions options = ParseLineRelayArgs({"--device", "/dev/null", "--rate", c.rate});
        EXPECT_EQ(options.lineRate, c.lineRate) << c.rate;
        EXPECT_EQ(options.unpaced, c.unpaced) << c.rate;
    }
    // A rate word that is neither a number, "auto" nor "off" is refused with `RelayArgError`.
    EXPECT_THROW(ParseLineRelayArgs({"--device", "/dev/null", "--rate", "fast"}), RelayArgError);
}

TEST(LineRelayArgs, AFrameFaultThatCannotBeUsedIsRefusedByName) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--hold", "3:6000"}, "--hold needs a direction: --up-hold or --down-hold"},
        {{"--damage", "5"}, "--damage needs a direction"},
        {{"--up-hold", "3"}, "--up-hold must be N:MS"},
        {{"--up-hold", "0:6000"}, "frames counted from 1"},
        {{"--up-hold", "3:"}, "--up-hold MS must be a whole number from 0 to 600000"},
        {{"--up-split", "3:700000"}, "from 0 to 600000"},
        {{"--down-damage", "5,,7"}, "--down-damage must be N or N,N,..."},
        {{"--down-damage", "x"}, "not \"x\""},
        {{"--down-drop-frame", "-1"}, "--down-drop-frame must be N"},
        {{"--up-double-frame"}, "--up-double-frame needs a value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--device", "/dev/null"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        try {
            ParseLineRelayArgs(args);
            ADD_FAILURE() << c.args[0] << " was taken";
        } catch (const RelayArgError& error) {
            // The expected message only has to appear somewhere in the error, so each case names
            // just the part it cares about.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// The status file tells a test whether its fault was applied, and how many data frames the program
// sent beyond one per packet number, whatever the line did to them.
TEST(LineRelayStatus, CountsEachFrameFaultAndTheProgramsResends) {
    LineFaults up;
    up.holdMs[1] = 6000;
    up.splitMs[2] = 200;
    up.doubleFrames = {3};
    LineFaults down;
    down.damageFrames = {2};
    down.dropFrames = {3};
    FaultyLine toProgram(up, 1);
    FaultyLine toDevice(down, 1);
    // Three replies meet a hold on the first, a split on the second and a double on the third, one
    // of each.
    PassAll(toProgram, Ack() + Ack() + Ack());
    SentPackets sent;
    // Five data frames carry three packet numbers, so two are resends; the line feed between them
    // is not a frame. Watching this text directly counts what the program sent, before the drop
    // and damage are applied.
    const std::string sends = DataPacket(1) + DataPacket(2) + DataPacket(2) + DataPacket(2) + "\n" + DataPacket(3);
    for (char c : sends) sent.Watch(c);
    PassAll(toDevice, sends);
    // The status text takes the rate, the counts of both directions and the watched sends, and
    // writes one "name=value" line each.
    const std::string text = LineStatusText(57600, toDevice.Counts(), toProgram.Counts(), sent);
    for (const char* line :
         {"line_rate=57600\n", "to_program_frames_held=1\n", "to_program_frames_split=1\n",
          "to_program_frames_doubled=1\n", "to_program_frames_damaged=0\n", "to_device_frames_damaged=1\n",
          "to_device_frames_dropped=1\n", "to_device_frames_held=0\n", "to_device_frames=5\n",
          "program_data_frames=5\n", "program_resends=2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
}

// Only data packet frames count, by their packet number: links, the finish and stray bytes do not.
TEST(LineRelayStatus, OnlyDataPacketFramesCountAsSends) {
    CommandFrame link;
    link.CID2 = cmd::kFirstLink;
    CommandFrame finish;
    finish.CID2 = cmd::kFinish;
    finish.LENID = 16;
    SentPackets sent;
    // Packet 258's low byte is 2, the same as packet 2's. Only one resend is expected, so both
    // number bytes decide which packet a frame is; the stray "~~", the link and the finish frames
    // count as no data frame at all.
    const std::string sends = EncodeFrameText(link) + "~~" + DataPacket(1) + EncodeFrameText(finish) +
                              DataPacket(258) + DataPacket(2) + DataPacket(258) + EncodeFrameText(finish);
    for (char c : sends) sent.Watch(c);
    EXPECT_EQ(sent.DataFrames(), 4u);
    EXPECT_EQ(sent.Resends(), 1u);
}

#endif  // _WIN32

}  // namespace
}  // namespace qxr::sim
