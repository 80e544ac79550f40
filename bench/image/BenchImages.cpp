#include "BenchImages.h"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace qxr::bench {

namespace {

void AppendRecord(std::string& text, uint8_t type, uint16_t address, const uint8_t* data, size_t count) {
    static const char* kDigits = "0123456789ABCDEF";
    std::vector<uint8_t> fields = {static_cast<uint8_t>(count), static_cast<uint8_t>(address >> 8),
                                   static_cast<uint8_t>(address & 0xFF), type};
    fields.insert(fields.end(), data, data + count);
    unsigned sum = 0;
    text += ':';
    for (uint8_t b : fields) {
        sum += b;
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    const auto checksum = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    text += kDigits[checksum >> 4];
    text += kDigits[checksum & 0xF];
    text += "\r\n";
}

}  // namespace

std::string MakeHexText(const BenchImage& image) {
    std::string text;
    text.reserve(static_cast<size_t>(image.dataBytes) / image.recordBytes * (13 + 2 * image.recordBytes) + 4096);
    uint32_t state = 0x2545F491;  // xorshift32: cheap, fixed data
    std::vector<uint8_t> data(image.recordBytes);
    uint32_t upper = 0xFFFFFFFF;
    for (uint32_t offset = 0; offset < image.dataBytes; offset += image.recordBytes) {
        const uint32_t address = image.startAddress + offset;
        if ((address >> 16) != upper) {
            upper = address >> 16;
            const uint8_t base[] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
            AppendRecord(text, 0x04, 0, base, 2);
        }
        for (auto& b : data) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            b = static_cast<uint8_t>(state);
        }
        AppendRecord(text, 0x00, static_cast<uint16_t>(address), data.data(), data.size());
    }
    return text + ":00000001FF\r\n";
}

void WriteHexFile(const BenchImage& image, const std::filesystem::path& path) {
    const std::string text = MakeHexText(image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace qxr::bench
