/*
 * Tests the text frame codec. A frame is '~', six digits, two CID2 digits, a four-digit LENGTH
 * field, LENID INFO digits, a four-digit CHKSUM and '\r'. Encoding checks wire text, LENGTH and
 * CHKSUM, and refuses frames the buffer or limit cannot hold. Decoding tolerates short or
 * malformed text, never overruns INFO and reads anything missing or non-hex as zero.
 * WholeFrameLength, CheckReceivedFrame and the receive cuts are checked on byte runs: the first
 * finds a complete frame at the buffer's start, the second judges its digits, length and checksum,
 * and the cuts separate leading noise and treat module answers differently.
 */
#include "protocol/FrameCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace qxr {
namespace {

// LENID counts INFO digits, two per byte, so one INFO byte gives LENID 2.
CommandFrame Command(uint8_t code, std::initializer_list<uint8_t> info = {}) {
    CommandFrame f;
    f.CID2 = code;
    f.LENID = static_cast<int16_t>(2 * info.size());
    std::copy(info.begin(), info.end(), f.INFO.begin());
    return f;
}

struct WireCase {
    const char* name;
    CommandFrame frame;
    std::string wire;
};

TEST(FrameCodec, EncodesTheDocumentedCommands) {
    const WireCase cases[] = {
        {"first link", Command(0x80), "~000000800000FDB8\r"},
        {"second link", Command(0x81), "~000000810000FDB7\r"},
        {"write flag 1", Command(0x84, {0x01}), "~00000084E00201FD3C\r"},
        {"write flag 0", Command(0x84, {0x00}), "~00000084E00200FD3D\r"},
        {"read flag", Command(0x85), "~000000850000FDB3\r"},
        {"read version", Command(0x86), "~000000860000FDB2\r"},
        {"second-link reply", Command(0x02), "~000000020000FDBE\r"},
    };
    // An empty frame is 18 characters: '~', 6 digits, 2 CID2 digits, 4 LENGTH, 4 CHKSUM, '\r'.
    for (const auto& c : cases) EXPECT_EQ(EncodeFrameText(c.frame), c.wire) << c.name;
}

TEST(FrameCodec, LengthFieldCarriesItsNibbleCheck) {
    const std::pair<uint16_t, uint16_t> cases[] = {
        {0, 0x0000}, {2, 0xE002}, {16, 0xF010}, {2056, 0x0808}, {2200, 0x7898}, {0xFFF, 0x3FFF}};
    for (auto [lenid, expected] : cases) EXPECT_EQ(LengthField(lenid), expected) << lenid;
}

TEST(FrameCodec, HexDigitsAreUpperCaseOnly) {
    char out[2];
    ByteToHex(0xAB, out);
    EXPECT_EQ(std::string(out, 2), "AB");
    // Any character other than 0-9 and A-F counts as 0. So "aB" reads as 0x0B and "G1" as 0x01.
    const std::pair<const char*, uint8_t> cases[] = {{"AB", 0xAB}, {"ab", 0x00}, {"aB", 0x0B},
                                                     {"9F", 0x9F}, {"G1", 0x01}, {"\0\0", 0x00}};
    for (auto [text, expected] : cases) {
        // 0xEE is preloaded so that a value left unwritten would show up.
        uint8_t value = 0xEE;
        HexToByte(text, value);
        EXPECT_EQ(value, expected) << text;
    }
}

TEST(FrameCodec, ChecksumIsTheTwosComplementOfTheCharacterSum) {
    const std::string body = "000000800000";
    // Eleven '0' (0x30) and one '8' (0x38) sum to 0x248, and 0x10000 - 0x248 = 0xFDB8. The empty
    // sum gives 0.
    EXPECT_EQ(FrameChecksum(body.data(), body.size()), 0xFDB8);
    EXPECT_EQ(FrameChecksum(body.data(), 0), 0x0000);
}

TEST(FrameCodec, RoundTripsTheLargestFrame) {
    CommandFrame f = Command(0x82);
    f.LENID = kMaxSentLenid;
    for (size_t i = 0; i < kInfoCapacity; ++i) f.INFO[i] = static_cast<uint8_t>(i * 7);
    const std::string wire = EncodeFrameText(f);
    // 18 framing characters plus one character per LENID unit.
    ASSERT_EQ(wire.size(), 2218u);
    CommandFrame back;
    DecodeFrame(back, wire.data(), wire.size());
    EXPECT_EQ(back.CID2, 0x82);
    EXPECT_EQ(back.LENID, kMaxSentLenid);
    EXPECT_EQ(back.INFO, f.INFO);
}

TEST(FrameCodec, RefusesFramesItCannotHold) {
    char small[17];
    // 17 characters cannot hold even an empty 18-character frame.
    EXPECT_EQ(EncodeFrame(Command(0x80), small), 0u);
    CommandFrame tooLong = Command(0x82);
    tooLong.LENID = kMaxSentLenid + 2;
    // A LENID above kMaxSentLenid, or a negative one, encodes to an empty string.
    EXPECT_EQ(EncodeFrameText(tooLong), "");
    CommandFrame negative = Command(0x82);
    negative.LENID = -2;
    EXPECT_EQ(EncodeFrameText(negative), "");
}

struct DecodeCase {
    const char* name;
    std::string text;
    uint8_t cid2;
    int16_t lenid;
    std::vector<uint8_t> info;  // expected leading INFO bytes
};

TEST(FrameCodec, DecodesRepliesAsReceived) {
    const DecodeCase cases[] = {
        {"flag reply", "~00000009E002010000\r", 0x09, 2, {0x01}},
        {"LCHKSUM not examined", "~000000091002050000\r", 0x09, 2, {0x05}},
        {"lower-case digits are not digits", "~000000090002ab0000\r", 0x09, 2, {0x00}},
        {"lower-case code", "~0000000a0000FDB6\r", 0x00, 0, {}},
        {"short frame: missing LENGTH reads as 0", "~0000000", 0x00, 0, {}},
        {"INFO past the received characters reads as 0", "~000000090008AB", 0x09, 8, {0xAB, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        CommandFrame f;
        DecodeFrame(f, c.text.data(), c.text.size());
        EXPECT_EQ(f.CID2, c.cid2) << c.name;
        EXPECT_EQ(f.LENID, c.lenid) << c.name;
        for (size_t i = 0; i < c.info.size(); ++i) EXPECT_EQ(f.INFO[i], c.info[i]) << c.name << " byte " << i;
    }
}

TEST(FrameCodec, DecodingNeverWritesPastTheRecordWhateverLenidClaims) {
    // LENID 0xFFE asks for 2047 bytes; the text holds 1500 digit pairs.
    std::string text = "~00000009" + std::string("0FFE") + std::string(3000, 'A') + "\r";
    CommandFrame f;
    DecodeFrame(f, text.data(), text.size());
    EXPECT_EQ(f.LENID, 0xFFE);
    EXPECT_EQ(f.INFO[kInfoCapacity - 1], 0xAA);
}

TEST(FrameCodec, WholeFrameLengthFindsAFrameOnlyWhenItIsComplete) {
    const std::string reply2 = EncodeFrameText(Command(0x02));          // LENID 0
    const std::string reply9 = EncodeFrameText(Command(0x09, {0x05}));  // LENID 2, one INFO byte
    const std::string version = EncodeFrameText(Command(0x0A, {19, 7, 9, 12, 30, 0, 1, 8}));
    // The address byte comes first, then a whole frame, then two trailing bytes; the cut tests
    // below depend on that order.
    const std::string module = std::string(1, '\x05') + "~000000010000FDBF\r" + "\x12\x34";
    struct Case {
        const char* name;
        std::string bytes;
        size_t expected;
    };
    const Case cases[] = {
        {"a reply without INFO", reply2, 18},
        {"a reply with INFO", reply9, 20},
        {"the version reply", version, 34},
        {"a reply and what follows it", reply2 + reply9 + "xyz", 18},
        {"wrong CHKSUM: still a whole frame, the dispatcher judges it", "~000000020000FFFF\r", 18},
        {"lower-case INFO is no concern of the boundary", "~00000009E002abFD3B\r", 20},
        {"nothing", "", 0},
        {"only the header so far", reply9.substr(0, 13), 0},
        {"all but the carriage return", reply9.substr(0, 19), 0},
        {"stray bytes in front", "#" + reply2, 0},
        {"a module answer: address byte first", module, 0},
        {"a module answer whose address is the '~'", "~" + module.substr(1), 0},
        {"the 9-byte test answer", std::string("\x01\x00\x04\x01\x01\x55\xAA\x05\x00", 9), 0},
        {"LCHKSUM does not hold", "~00000009100205FD3B\r", 0},
        {"LENGTH with a character that is no hex digit", "~000000020G00FDBE\r", 0},
        {"LENGTH in lower case", "~00000009e00205FD3B\r", 0},
        {"carriage return early: shorter than LENGTH says", "~00000009E002FD3B\r", 0},
        {"carriage return missing where LENGTH puts it", "~000000020000FDBE\n", 0},
        {"a line feed after the frame is not part of it", reply2 + "\n", 18},
    };
    for (const Case& c : cases) {
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(WholeFrameLength(data, c.bytes.size()), c.expected) << c.name;
    }
}

TEST(FrameCodec, AReceivedFrameIsIntactOnlyWhenItsDigitsLengthAndChecksumHold) {
    const std::string ack = EncodeFrameText(Command(0x05));
    const std::string flag = EncodeFrameText(Command(0x09, {0x01}));
    // One bit of CID2 flipped: "Flash Check Error" (4) read as an acknowledgement (5), CHKSUM unchanged.
    std::string refusalTurnedAck = EncodeFrameText(Command(0x04));
    // Index 8 holds the low CID2 digit; '4' and '5' differ in one bit, and CHKSUM is left
    // unchanged.
    refusalTurnedAck[8] = '5';
    std::string ackTurnedRefusal = ack;
    ackTurnedRefusal[8] = '4';
    std::string notHex = ack;
    // A byte outside ASCII inside the header digits.
    notHex[3] = '\x85';
    struct Case {
        const char* name;
        std::string frame;
        FrameIntegrity expected;
    };
    const Case cases[] = {
        {"an acknowledgement", ack, FrameIntegrity::Intact},
        {"a reply with INFO", flag, FrameIntegrity::Intact},
        {"a refusal with one bit flipped into an acknowledgement", refusalTurnedAck, FrameIntegrity::BadChecksum},
        {"an acknowledgement flipped into a refusal", ackTurnedRefusal, FrameIntegrity::BadChecksum},
        {"CHKSUM itself damaged", ack.substr(0, 16) + "0\r", FrameIntegrity::BadChecksum},
        {"lower-case digits", "~00000009E002abFD3B\r", FrameIntegrity::NotHexDigits},
        {"a byte that is no hex digit", notHex, FrameIntegrity::NotHexDigits},
        {"LCHKSUM does not hold", "~00000009100201FD3B\r", FrameIntegrity::BadLength},
        {"shorter than its LENGTH says", "~00000009E002FD3B\r", FrameIntegrity::BadLength},
        {"a frame's start and end only", "~\r", FrameIntegrity::BadLength},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckReceivedFrame(c.frame.data(), c.frame.size()), c.expected) << c.name;
}

TEST(FrameCodec, TheReceiveCutSeparatesStrayBytesFromWholeFramesAndKeepsModuleAnswersWhole) {
    const std::string ack = EncodeFrameText(Command(0x05));
    const std::string flag = EncodeFrameText(Command(0x09, {0x01}));
    const std::string module = std::string(1, '\x05') + "~000000010000FDBF\r" + "\x12\x34";
    const std::string testAnswer("\x01\x00\x04\x01\x01\x55\xAA\x05\x00", 9);
    struct Case {
        const char* name;
        std::string bytes;
        size_t offset;
        size_t length;
    };
    const Case cases[] = {
        {"a frame alone", ack, 0, 18},
        {"a frame, then a line feed", ack + "\n", 0, 18},
        {"noise, then a frame", "\x13\xFFnoise" + flag, 7, 20},
        {"a lone '~' of noise, then a frame", "~x" + ack, 2, 18},
        {"a line feed left from the reply before", "\n" + ack, 1, 18},
        {"a module answer, when none is awaited: a stray byte and a frame", module, 1, 18},
        {"the test answer waits for a quiet line", testAnswer, 0, 0},
        {"stray bytes and half a frame wait", "ab" + ack.substr(0, 10), 0, 0},
        {"nothing", "", 0, 0},
    };
    for (const Case& c : cases) {
        const ReceiveCut cut = FindReceiveCut(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(cut.length, c.length) << c.name;
        // The offset only means something when a cut was found.
        if (c.length > 0) {
            EXPECT_EQ(cut.offset, c.offset) << c.name;
        }
    }
    // While a module answer is awaited, one byte in front of a short frame is its address byte.
    const Case awaited[] = {
        {"a module answer goes whole", module, 0, 21},
        {"its first 19 bytes wait for the rest", module.substr(0, 19), 0, 0},
        {"a frame with more stray bytes in front still goes alone", "ab" + ack, 2, 18},
    };
    for (const Case& c : awaited) {
        const ReceiveCut cut =
            FindReceiveCutAwaitingModule(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(cut.length, c.length) << c.name;
        if (c.length > 0) {
            EXPECT_EQ(cut.offset, c.offset) << c.name;
        }
    }
}

}  // namespace
}  // namespace qxr
