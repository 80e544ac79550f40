// The relay's faults land where they are meant to, and a seed repeats a run exactly.
#include "sim/FaultyLine.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/FrameCodec.h"

namespace qxr::sim {
namespace {

std::string Ack() {
    CommandFrame frame;
    frame.CID2 = reply::kDataPacket;
    return EncodeFrameText(frame);
}

std::string PassAll(FaultyLine& line, const std::string& bytes, uint32_t* stalledMs = nullptr) {
    std::string out;
    for (char c : bytes) {
        const uint32_t stall = line.Pass(static_cast<uint8_t>(c), out);
        if (stalledMs) *stalledMs += stall;
    }
    return out;
}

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
    stray.strayRate = 1;
    FaultyLine straying(stray, 1);
    const std::string strayed = PassAll(straying, three);
    EXPECT_EQ(straying.Counts().strayBytes, strayed.size() - three.size());
    EXPECT_GE(straying.Counts().strayBytes, 3u);
    EXPECT_EQ(strayed.substr(0, 18), Ack());  // after the carriage return, never inside a frame

    LineFaults stall;
    stall.stallRate = 1;
    stall.stallMs = 6000;
    FaultyLine stalling(stall, 1);
    uint32_t stalledMs = 0;
    EXPECT_EQ(PassAll(stalling, three, &stalledMs), three);
    EXPECT_EQ(stalledMs, 3u * 6000);
}

TEST(FaultyLine, TheSameSeedDamagesTheSameWayAndAnotherOtherwise) {
    LineFaults faults;
    faults.bitErrorRate = 0.01;
    faults.dropRate = 0.01;
    faults.doubleRate = 0.01;
    std::string bytes;
    for (int i = 0; i < 50; ++i) bytes += Ack();
    FaultyLine a(faults, 7);
    FaultyLine b(faults, 7);
    FaultyLine c(faults, 8);
    const std::string outA = PassAll(a, bytes);
    EXPECT_EQ(outA, PassAll(b, bytes));
    EXPECT_NE(outA, PassAll(c, bytes));
    EXPECT_NE(outA, bytes);
    EXPECT_GT(a.Counts().bitFlips, 0u);
    EXPECT_EQ(outA.size(), bytes.size() - a.Counts().dropped + a.Counts().doubled);
}

}  // namespace
}  // namespace qxr::sim
