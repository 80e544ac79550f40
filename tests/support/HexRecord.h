#pragma once
// Intel HEX records for test fixtures.
#include <cstdint>
#include <string>
#include <vector>

namespace qxr::test {

// One record ":LLAAAATT<data>CC" in upper case with a correct checksum.
inline std::string Record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data = {}) {
    static const char* kDigits = "0123456789ABCDEF";
    std::vector<uint8_t> fields = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                   static_cast<uint8_t>(address & 0xFF), type};
    fields.insert(fields.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string text = ":";
    for (uint8_t b : fields) {
        sum += b;
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    const auto checksum = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    text += kDigits[checksum >> 4];
    text += kDigits[checksum & 0xF];
    return text;
}

}  // namespace qxr::test
