#pragma once
// Connecting the module of the online active update: the first-link command wrapped in a module
// frame (address, command frame, CRC-16/MODBUS) polls the module at the chosen address; once it
// answers, the second link follows the same way and the line is set to the rate of the update.
// For product kind 5 the poll finds out which channel answers: inner (57600) or wifi (115200).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/EngineEvents.h"
#include "protocol/LinkContext.h"

namespace qxr {

constexpr size_t kModulePayloadLength = 18;
constexpr size_t kModuleFrameLength = 21;
constexpr uint32_t kModuleReplyTimeoutMs = 1000;
constexpr uint32_t kSecondLinkDelayMs = 500;
constexpr uint32_t kBaudSwitchDelayMs = 20;
// The second-link frame needs 22 ms at 9600 baud; a port that cannot send it in this long is stuck.
constexpr uint32_t kBaudSwitchDrainLimitMs = 1000;
constexpr int32_t kMaxModuleAddress = 63;

// The first-link and second-link command frames, as the module passes them on.
constexpr std::string_view kFirstLinkPayload = "~000000800000FDB8\r";
constexpr std::string_view kSecondLinkPayload = "~000000810000FDB7\r";

// Address byte, the 18 payload characters, CRC-16/MODBUS over both, low byte first.
std::array<uint8_t, kModuleFrameLength> ModuleFrame(uint8_t address, std::string_view payload);

class ModuleConnect {
  public:
    explicit ModuleConnect(LinkContext& context);

    // Polls the module at `address` at the rates of product kind `kind`. ModuleConnected (with
    // the channel that answered, for a kind reached over two channels) or ModuleNoAnswer.
    Outcome Connect(uint8_t kind, int32_t address);
    // Writes the module frame of `address` and the payload. False, nothing written, when the
    // payload is not a link command frame of 18 characters.
    bool SendModuleFrame(int32_t address, std::string_view payload);
    // True as soon as the module has answered (ModuleReply 17), false on time-out.
    bool WaitForModuleReply(uint32_t timeoutMs);

  private:
    // Sets the rate, forgets any earlier answer and polls; true when the module answered.
    bool Poll(int32_t address, uint32_t baud);

    LinkContext& m_ctx;
};

}  // namespace qxr
