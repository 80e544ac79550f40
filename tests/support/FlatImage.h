#pragma once
// The memory image an Intel HEX file describes, read here on its own terms so that what the device
// received is compared with the file, not with the program's own conversion: the bytes from
// address 0 to the end of the highest record, 0xFF where no record writes.
#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace qxr::test {

inline std::string FlatImageOfHex(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::map<uint32_t, uint8_t> bytes;
    uint32_t base = 0;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0)
            throw std::runtime_error("not a HEX record: " + line);
        std::string record;
        uint8_t sum = 0;
        for (size_t i = 1; i + 1 < line.size(); i += 2) {
            const auto byte = static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16));
            record += static_cast<char>(byte);
            sum = static_cast<uint8_t>(sum + byte);
        }
        if (sum != 0) throw std::runtime_error("bad checksum: " + line);
        const auto at = [&record](size_t i) { return static_cast<uint8_t>(record[i]); };
        const uint8_t count = at(0);
        if (record.size() != 5u + count) throw std::runtime_error("bad length: " + line);
        const uint32_t offset = (uint32_t{at(1)} << 8) | at(2);
        switch (at(3)) {
            case 0x00:
                for (uint8_t i = 0; i < count; ++i) bytes[base + offset + i] = at(4 + i);
                break;
            case 0x01:
                return [&bytes] {
                    std::string image;
                    if (bytes.empty()) return image;
                    image.assign(bytes.rbegin()->first + 1, '\xFF');
                    for (const auto& [address, value] : bytes) image[address] = static_cast<char>(value);
                    return image;
                }();
            case 0x02:
                base = ((uint32_t{at(4)} << 8) | at(5)) << 4;
                break;
            case 0x04:
                base = ((uint32_t{at(4)} << 8) | at(5)) << 16;
                break;
            default:  // start addresses say nothing about memory
                break;
        }
    }
    throw std::runtime_error("no end record in " + path);
}

}  // namespace qxr::test
