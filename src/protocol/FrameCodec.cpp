/*
 * Turns command frames into upper-case hex text and back, and checks and locates frames in
 * received bytes. EncodeFrame builds the header, INFO, the LCHKSUM in LENGTH and the CHKSUM;
 * DecodeFrame reads the same fields back without judging them. WholeFrameLength and
 * CheckReceivedFrame test LENGTH, the carriage return's position and CHKSUM in turn.
 * FirstWholeFrame, through its two public wrappers, uses WholeFrameLength to find where the
 * receive path cuts a reply out of stray bytes.
 */
#include "protocol/FrameCodec.h"

#include <algorithm>

namespace qxr {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Lower-case 'a'-'f' are not digits here and give 0, like any other character.
uint8_t Nibble(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}

// A pair at `offset`; characters past `length` were never received and count as nibble 0.
uint8_t PairAt(const char* text, size_t length, size_t offset) {
    // Missing characters become '\0', which Nibble reads as 0, so a truncated frame decodes its
    // missing fields as 0 instead of reading past `length`.
    char pair[2] = {offset < length ? text[offset] : '\0', offset + 1 < length ? text[offset + 1] : '\0'};
    uint8_t value = 0;
    HexToByte(pair, value);
    return value;
}

}  // namespace

uint16_t LengthField(uint16_t lenid) {
    // Example: LENID 0x012 has nibbles 2, 1 and 0, so the sum is 3, LCHKSUM is (0 - 3) & 0xF =
    // 0xD, and the field is 0xD012.
    unsigned sum = (lenid & 0xFu) + ((lenid >> 4) & 0xFu) + ((lenid >> 8) & 0xFu);
    unsigned lchksum = (0u - (sum % 16u)) & 0xFu;
    return static_cast<uint16_t>((lchksum << 12) + lenid);
}

void ByteToHex(uint8_t value, char* out) {
    out[0] = kHexDigits[value >> 4];
    out[1] = kHexDigits[value & 0xF];
}

void HexToByte(const char* text, uint8_t& out) {
    out = static_cast<uint8_t>((Nibble(text[0]) << 4) | Nibble(text[1]));
}

uint16_t FrameChecksum(const char* chars, size_t count) {
    uint16_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(chars[i]));
    // The characters' sum plus this value is 0 modulo 65536.
    return static_cast<uint16_t>(~sum + 1);
}

// 18 characters are "~", 12 for VER, ADR, CID1, CID2 and LENGTH, 4 for CHKSUM and the carriage
// return; an odd LENID is rounded down to whole INFO bytes.
size_t FrameLength(int16_t lenid) { return 18 + 2 * static_cast<size_t>(lenid / 2); }

size_t EncodeFrame(const CommandFrame& record, std::span<char> out) {
    // kMaxSentLenid is twice kInfoCapacity, so INFO is never read past the record's array.
    if (record.LENID < 0 || record.LENID > kMaxSentLenid) return 0;
    const size_t total = FrameLength(record.LENID);
    if (out.size() < total) return 0;
    char* p = out.data();
    p[0] = kSoi;
    ByteToHex(record.VER, p + 1);
    ByteToHex(record.ADR, p + 3);
    ByteToHex(record.CID1, p + 5);
    ByteToHex(record.CID2, p + 7);
    const uint16_t length = LengthField(static_cast<uint16_t>(record.LENID));
    ByteToHex(static_cast<uint8_t>(length >> 8), p + 9);
    ByteToHex(static_cast<uint8_t>(length & 0xFF), p + 11);
    const size_t bytes = static_cast<size_t>(record.LENID / 2);
    for (size_t i = 0; i < bytes; ++i) ByteToHex(record.INFO[i], p + 13 + 2 * i);
    const size_t end = 13 + 2 * bytes;
    // The checksum covers VER through the last INFO character, not the "~".
    const uint16_t checksum = FrameChecksum(p + 1, end - 1);
    ByteToHex(static_cast<uint8_t>(checksum >> 8), p + end);
    ByteToHex(static_cast<uint8_t>(checksum & 0xFF), p + end + 2);
    p[end + 4] = kEoi;
    return end + 5;
}

void DecodeFrame(CommandFrame& record, const char* text, size_t length) {
    record.VER = PairAt(text, length, 1);
    record.ADR = PairAt(text, length, 3);
    record.CID1 = PairAt(text, length, 5);
    record.CID2 = PairAt(text, length, 7);
    const unsigned high = PairAt(text, length, 9);
    const unsigned low = PairAt(text, length, 11);
    // The mask drops LCHKSUM, which is not checked here; CheckReceivedFrame does that.
    record.LENID = static_cast<int16_t>(((high << 8) + low) & 0x0FFF);
    // The device never sends more than a few INFO bytes; a LENID that claims more than was
    // received or than the record holds is read only as far as both reach.
    const size_t claimed = static_cast<size_t>(record.LENID / 2);
    // Checksum and carriage-return characters count as received pairs here too, so `claimed` is
    // what usually limits the read.
    const size_t received = length > 13 ? (length - 13) / 2 : 0;
    const size_t bytes = std::min({claimed, received, kInfoCapacity});
    for (size_t i = 0; i < bytes; ++i) record.INFO[i] = PairAt(text, length, 13 + 2 * i);
}

size_t WholeFrameLength(const uint8_t* data, size_t length) {
    constexpr size_t kLengthOffset = 9;
    constexpr size_t kHeaderChars = 13;  // "~", VER, ADR, CID1, CID2, LENGTH
    if (length < kHeaderChars || data[0] != static_cast<uint8_t>(kSoi)) return 0;
    unsigned field = 0;
    for (size_t i = kLengthOffset; i < kHeaderChars; ++i) {
        const char c = static_cast<char>(data[i]);
        // A character that is no hex digit would decode as 0; such a LENGTH says nothing.
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return 0;
        field = (field << 4) | Nibble(c);
    }
    const uint16_t lenid = field & 0x0FFFu;
    // A LENGTH whose top nibble disagrees with its LENID, such as 0x0012 instead of 0xD012, is
    // taken as no frame.
    if (LengthField(lenid) != field) return 0;
    // The LENGTH 0xD012 puts the carriage return at character 35, making a 36-character frame.
    const size_t total = 18 + static_cast<size_t>(lenid);
    if (length < total || data[total - 1] != static_cast<uint8_t>(kEoi)) return 0;
    return total;
}

FrameIntegrity CheckReceivedFrame(const char* text, size_t length) {
    constexpr size_t kMinFrame = 18;
    // The hex-digit check comes before WholeFrameLength, so a damaged LENGTH is reported as
    // NotHexDigits rather than BadLength.
    if (length < kMinFrame || text[0] != kSoi || text[length - 1] != kEoi) return FrameIntegrity::BadLength;
    for (size_t i = 1; i + 1 < length; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return FrameIntegrity::NotHexDigits;
    }
    if (WholeFrameLength(reinterpret_cast<const uint8_t*>(text), length) != length)
        return FrameIntegrity::BadLength;
    // CHKSUM takes the four characters just before the carriage return.
    const size_t end = length - 5;
    uint8_t high = 0;
    uint8_t low = 0;
    HexToByte(text + end, high);
    HexToByte(text + end + 2, low);
    if (FrameChecksum(text + 1, end - 1) != static_cast<uint16_t>((high << 8) | low))
        return FrameIntegrity::BadChecksum;
    return FrameIntegrity::Intact;
}

const char* FrameIntegrityText(FrameIntegrity integrity) {
    switch (integrity) {
        case FrameIntegrity::Intact:
            return "intact";
        case FrameIntegrity::NotHexDigits:
            return "characters that are not hex digits";
        case FrameIntegrity::BadLength:
            return "LENGTH does not hold";
        case FrameIntegrity::BadChecksum:
            return "checksum does not hold";
    }
    return "damaged";
}

namespace {

ReceiveCut FirstWholeFrame(const uint8_t* data, size_t length, bool moduleAnswerAwaited) {
    constexpr size_t kShortFrame = 18;        // a frame without INFO: every link reply, every ack
    constexpr size_t kModuleAnswerBytes = 21;  // address byte, short frame, two CRC bytes
    for (size_t at = 0; at < length; ++at) {
        if (data[at] != static_cast<uint8_t>(kSoi)) continue;
        const size_t frame = WholeFrameLength(data + at, length - at);
        if (frame == 0) continue;
        // One byte in front of a short frame is taken to be the module's address byte, not a stray
        // byte.
        if (moduleAnswerAwaited && at == 1 && frame == kShortFrame) {
            // Shaped like a module answer: it goes on whole, or waits for the line to go quiet.
            if (length >= kModuleAnswerBytes) return {0, kModuleAnswerBytes};
            // With fewer than 21 bytes the CRC bytes have not arrived, and the empty cut makes the
            // bytes wait.
            return {};
        }
        return {at, frame};
    }
    return {};
}

}  // namespace

ReceiveCut FindReceiveCut(const uint8_t* data, size_t length) { return FirstWholeFrame(data, length, false); }

ReceiveCut FindReceiveCutAwaitingModule(const uint8_t* data, size_t length) {
    return FirstWholeFrame(data, length, true);
}

std::string EncodeFrameText(const CommandFrame& record) {
    // The largest frame, 18 + 2200 characters, fits in this buffer, and a refused record leaves
    // the string empty.
    std::string text(kTransmitBufferSize, '\0');
    text.resize(EncodeFrame(record, text));
    return text;
}

}  // namespace qxr
