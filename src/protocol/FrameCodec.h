#pragma once
// The command frame on the wire: "~", VER ADR CID1 CID2 LENGTH INFO as upper-case hex pairs,
// a 16-bit CHKSUM and a carriage return.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/Comm.h"

namespace qxr {

constexpr size_t kInfoCapacity = 1100;        // INFO bytes a frame record holds
constexpr size_t kTransmitBufferSize = 2500;  // every outgoing message is built in this many bytes
constexpr int16_t kMaxSentLenid = 2 * kInfoCapacity;
constexpr char kSoi = '~';
constexpr char kEoi = '\r';

struct CommandFrame {
    uint8_t VER = 0;
    uint8_t ADR = 0;
    uint8_t CID1 = 0;
    uint8_t CID2 = 0;
    int16_t LENID = 0;  // hex characters of INFO on the wire (twice the INFO bytes)
    std::array<uint8_t, kInfoCapacity> INFO{};
};

// Command codes sent in CID2.
namespace cmd {
constexpr uint8_t kFirstLink = 0x80;
constexpr uint8_t kSecondLink = 0x81;
constexpr uint8_t kDataPacket = 0x82;
constexpr uint8_t kFinish = 0x83;
constexpr uint8_t kWriteEncryption = 0x84;
constexpr uint8_t kReadEncryption = 0x85;
constexpr uint8_t kReadVersion = 0x86;
constexpr uint8_t kEnd = 0x87;
}  // namespace cmd

// Reply codes the device sends in CID2.
namespace reply {
constexpr uint8_t kFirstLink = 1;
constexpr uint8_t kSecondLink = 2;
constexpr uint8_t kReceiveCheckError = 3;
constexpr uint8_t kFlashCheckError = 4;
constexpr uint8_t kDataPacket = 5;
constexpr uint8_t kFinish = 6;
constexpr uint8_t kStartCheckError = 7;
constexpr uint8_t kWriteEncryption = 8;
constexpr uint8_t kReadEncryption = 9;
constexpr uint8_t kReadVersion = 10;
}  // namespace reply

// LENID in bits 0-11, its 4-bit check LCHKSUM in bits 12-15.
uint16_t LengthField(uint16_t lenid);
// Two upper-case hex characters, high nibble first.
void ByteToHex(uint8_t value, char* out);
// Only '0'-'9' and 'A'-'F' are digits; any other character counts as nibble 0.
void HexToByte(const char* text, uint8_t& out);
// Two's complement of the 16-bit sum of the characters.
uint16_t FrameChecksum(const char* chars, size_t count);
// Length in characters of the frame of a record: 18 + 2 * (LENID / 2).
size_t FrameLength(int16_t lenid);
// Writes the frame into out and returns its length; 0 (nothing written) when LENID is negative
// or above 2200, or when out is too small.
size_t EncodeFrame(const CommandFrame& record, std::span<char> out);
// Fills a cleared record from a frame whose "~" is text[0]. Reads only the `length` characters
// given and at most kInfoCapacity INFO bytes, whatever LENID claims; missing pairs decode as 0.
void DecodeFrame(CommandFrame& record, const char* text, size_t length);

// The length of the whole frame at the start of `data`, or 0 when the bytes do not begin with one
// (yet): "~", a LENGTH of four hex digits whose LCHKSUM holds, and the carriage return exactly
// where that LENGTH puts it (18 + LENID characters). CHKSUM is the dispatcher's to judge, and a
// module answer, which carries a frame after its address byte, does not begin with one.
size_t WholeFrameLength(const uint8_t* data, size_t length);

// What a received frame is worth before it is acted upon. A frame is "~", hex digits and a carriage
// return; its LENGTH must hold its LCHKSUM and give the frame's length, and its CHKSUM must hold.
enum class FrameIntegrity { Intact, NotHexDigits, BadLength, BadChecksum };
// `text[0]` is the "~" and `text[length - 1]` the carriage return.
FrameIntegrity CheckReceivedFrame(const char* text, size_t length);
// "checksum does not hold", ...: for traces and messages.
const char* FrameIntegrityText(FrameIntegrity integrity);

// Where the receive path cuts: the first whole frame after any stray bytes, so stray bytes in front
// of a reply and after its carriage return go on as events of their own.
ReceiveCut FindReceiveCut(const uint8_t* data, size_t length);
// The same while a module answer is awaited: a module answer (one address byte, an 18-character
// frame, two CRC bytes) is one piece from its address byte, and a single byte before an
// 18-character frame waits for those CRC bytes, so the answer arrives whole.
ReceiveCut FindReceiveCutAwaitingModule(const uint8_t* data, size_t length);

// Convenience for tests and tools: the frame as a string.
std::string EncodeFrameText(const CommandFrame& record);

}  // namespace qxr
