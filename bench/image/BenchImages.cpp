/*
 * Builds an Intel HEX text for a BenchImage and writes it to disk. Data comes from xorshift32 with
 * a fixed seed, so a given image always yields the same text. Each recordBytes of data becomes a
 * type 00 record, and a type 04 extended address record comes first whenever the upper 16 address
 * bits change. The end-of-file record closes the text.
 */
#include "BenchImages.h"

#include "HexRecord.h"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace qxr::bench {

namespace {

// Records are built as the test fixtures build them, CR LF after each.
void AppendRecord(std::string& text, uint8_t type, uint16_t address, const uint8_t* data, size_t count) {
    text += test::Record(type, address, std::vector<uint8_t>(data, data + count));
    text += "\r\n";
}

}  // namespace

std::string MakeHexText(const BenchImage& image) {
    std::string text;
    // A record takes 13 characters besides its data: ':', count, address, type, checksum and CR
    // LF. For kFlat4MiB that is 262144 records of 45 characters, plus 4096 spare for the 04
    // records and the end record.
    text.reserve(static_cast<size_t>(image.dataBytes) / image.recordBytes * (13 + 2 * image.recordBytes) + 4096);
    uint32_t state = 0x2545F491;  // xorshift32: cheap, fixed data
    std::vector<uint8_t> data(image.recordBytes);
    // No address >> 16 can equal 0xFFFFFFFF, so the first record is always preceded by an 04
    // record. For kHighStart the upper half is 0x0080, giving base bytes {0x00, 0x80}.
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
        // Only the low 16 address bits fit in the record; the last 04 record carries the rest.
        AppendRecord(text, 0x00, static_cast<uint16_t>(address), data.data(), data.size());
    }
    return text + ":00000001FF\r\n";
}

void WriteHexFile(const BenchImage& image, const std::filesystem::path& path) {
    const std::string text = MakeHexText(image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // Checking after close() also catches a flush that failed at close, not just a failed open or
    // write.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace qxr::bench
