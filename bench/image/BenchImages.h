#pragma once
// The HEX images the packet file benchmarks convert. Made up here so the figures can be
// reproduced anywhere: pseudo-random data, correct checksums, CR LF line ends.
#include <cstdint>
#include <filesystem>
#include <string>

namespace qxr::bench {

struct BenchImage {
    const char* fileName;
    uint32_t startAddress;  // address of the lowest record
    uint32_t dataBytes;     // bytes of data from there on, without a gap
    uint32_t recordBytes;   // data bytes per record

    uint32_t EndAddress() const { return startAddress + dataBytes; }
};

// 4 MiB from address 0 in 16-byte records.
inline constexpr BenchImage kFlat4MiB{"flat4m.hex", 0x00000000, 4u << 20, 16};
// 64 KiB whose lowest record is at 0x00800000: the packet file starts with 8 MiB of fill.
inline constexpr BenchImage kHighStart{"high8m.hex", 0x00800000, 64u << 10, 16};

std::string MakeHexText(const BenchImage& image);
void WriteHexFile(const BenchImage& image, const std::filesystem::path& path);

}  // namespace qxr::bench
