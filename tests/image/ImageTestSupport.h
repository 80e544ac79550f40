#pragma once
// Helpers for the image tests: a private temporary folder, files in it, and HEX records with
// correct checksums.
#include <gtest/gtest.h>

#include "HexRecord.h"
#include "TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qxr::test {

class TempDir {
  public:
    TempDir() : m_path(MakeTempFolder("qxr-image-")) {}
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


// `count` bytes counting up from `first`.
inline std::vector<uint8_t> Bytes(size_t count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// Data records of 16 bytes (the last one shorter) for `size` bytes from address 0, with an extended
// linear address record at every 64 KiB boundary past the first, joined with `lineEnd`, closed by
// the end record and a final line end.
inline std::string Image(size_t size, const std::string& lineEnd = "\r\n") {
    std::string text;
    for (size_t offset = 0; offset < size; offset += 16) {
        if (offset > 0 && offset % 0x10000 == 0) {
            const auto upper = static_cast<uint16_t>(offset >> 16);
            text +=
                Record(0x04, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)}) + lineEnd;
        }
        const size_t n = std::min<size_t>(16, size - offset);
        text += Record(0x00, static_cast<uint16_t>(offset), Bytes(n, static_cast<uint8_t>(offset))) + lineEnd;
    }
    return text + ":00000001FF" + lineEnd;
}

}  // namespace qxr::test
