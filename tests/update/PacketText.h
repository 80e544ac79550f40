#pragma once
// Packet files as the import writes them: 1024 bytes a line in upper-case hex, CR LF after each.
#include <cstdint>
#include <string>
#include <vector>

namespace qxr::test {

inline std::vector<uint8_t> ImageBytes(int32_t size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

inline std::string PacketText(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0xF]);
        if ((i + 1) % 1024 == 0 || i + 1 == bytes.size()) text += "\r\n";
    }
    return text;
}

}  // namespace qxr::test
