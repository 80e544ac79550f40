#pragma once
// Small builders shared by the simulator's tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "protocol/FrameCodec.h"
#include "sim/DeviceSimulator.h"

namespace qxr::sim::test {

// A command as the program sends it.
inline std::string Command(uint8_t code, const std::vector<uint8_t>& info = {}) {
    CommandFrame record{};
    record.CID2 = code;
    record.LENID = static_cast<int16_t>(2 * info.size());
    for (size_t i = 0; i < info.size(); ++i) record.INFO[i] = info[i];
    return EncodeFrameText(record);
}

// A data packet command: block count, packet number, then the bytes.
inline std::string DataPacket(uint16_t blockCount, uint16_t number, const std::string& bytes) {
    std::vector<uint8_t> info = {static_cast<uint8_t>(blockCount & 0xFF),
                                 static_cast<uint8_t>(blockCount >> 8), static_cast<uint8_t>(number & 0xFF),
                                 static_cast<uint8_t>(number >> 8)};
    info.insert(info.end(), bytes.begin(), bytes.end());
    return Command(cmd::kDataPacket, info);
}

inline std::string FirstLinkModuleFrame(uint8_t address) {
    return ModuleFrameBytes(address, Command(cmd::kFirstLink));
}
inline std::string SecondLinkModuleFrame(uint8_t address) {
    return ModuleFrameBytes(address, Command(cmd::kSecondLink));
}

inline std::string TestMessage(uint8_t address) {
    return std::string{static_cast<char>(address), '\x00', '\x04', '\x01', '\x01', '\x55', '\xAA', '\x05'};
}

// All bursts run together, as they would arrive with no gap between them.
inline std::string Joined(const std::vector<ReplyBurst>& bursts) {
    std::string bytes;
    for (const ReplyBurst& burst : bursts) bytes += burst.bytes;
    return bytes;
}

// A fresh directory per test, removed at the end.
class TempDir {
  public:
    TempDir() : m_path(qxr::test::MakeTempFolder("qxr-sim-")) {}
    ~TempDir() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

}  // namespace qxr::sim::test
