#pragma once
// The update run behind the Update button: link when needed, send the packet file packet by packet
// with up to four attempts each, then the finish command with date, time and version, and the end
// command. The window is locked for the run and unlocked on every way out.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "image/PacketFile.h"
#include "protocol/DeviceCommands.h"
#include "protocol/LinkContext.h"
#include "update/PacketFileCheck.h"

namespace qxr {

constexpr int kPacketAttempts = 4;

struct FirmwareVersion {
    uint8_t major = 0;
    uint8_t minor = 0;
};

// Two decimal numbers from 0 to 255 joined by a point ("1.8", "2.10"); blanks around are allowed.
std::optional<FirmwareVersion> ParseVersionText(const std::string& text);

// The local date and time, read once.
std::tm ReadLocalTime();

class FirmwareTransfer {
  public:
    using LocalClock = std::function<std::tm()>;

    FirmwareTransfer(LinkContext& context, DeviceCommands& commands, LocalClock clock = ReadLocalTime);

    void Bt_UpdateClick();
    // Sends the packets and the finish and end commands. True when the finish command was
    // acknowledged. Does not lock or unlock controls.
    bool TransferFirmware(const std::filesystem::path& packetPath);

  private:
    enum class PacketOutcome { Acknowledged, NoAnswer, DeviceError };

    // Loads the packet file and gives the first reason not to run with it and the version, if any.
    std::optional<std::string> Refusal(const std::filesystem::path& packetPath, PacketFile& file) const;
    PacketOutcome SendPacket(const uint8_t* info, int16_t lenid);
    bool Finish();
    void SetControlsEnabled(bool enabled);
    void EndShowing();

    LinkContext& m_ctx;
    DeviceCommands& m_commands;
    LocalClock m_clock;
};

}  // namespace qxr
