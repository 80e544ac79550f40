#pragma once
// The packet file (tempHex.txt) as the transfer reads it: words separated by white space, each
// word one packet of hexadecimal pairs. The whole file is checked against the import before
// anything is sent, so an edited, truncated or stale file never reaches the device half-way.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qxr {

constexpr size_t kMaxPacketBytes = 1024;

enum class PacketFileFault {
    None,
    Missing,        // no such file
    Unreadable,     // not a regular file, or reading failed
    NotHex,         // a character pair of a packet is not hexadecimal
    PacketTooLong,  // a packet holds more than 1024 bytes
    NoBytePair,     // a packet of a single character
    SizeMismatch,   // the bytes of all packets differ from the image size of the import
};

struct PacketFile {
    PacketFileFault error = PacketFileFault::None;
    size_t badPacket = 0;   // 1-based number of the packet at fault, for the errors about one packet
    int64_t byteTotal = 0;  // bytes of all packets read
    std::vector<std::vector<uint8_t>> packets;  // filled only when there is no error
};

// Reads and checks the packet file against the image size of the import. A missing file is an
// error whatever the size; an empty file matches a size of 0. Reading ends at a byte 26, as the
// text-mode reading of the system this file format comes from does; a lone last character of a
// packet of odd length is ignored.
PacketFile LoadPacketFile(const std::filesystem::path& path, int32_t codeSize);

// A 64-bit digest (FNV-1a) of the packets, their lengths included: the same packets give the same
// digest, so a packet file replaced since its import is told apart from it.
uint64_t PacketDigest(const PacketFile& file);

// The user's text for a failed check.
std::string PacketFileFaultText(const PacketFile& file, const std::filesystem::path& path, int32_t codeSize);

}  // namespace qxr
