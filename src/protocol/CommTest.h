#pragma once
// The serial port test: a fixed 8-byte message to a module address, answered by 9 bytes whose
// bytes 5 and 6 are 0x55 0xAA. The receive path reports a good answer; the wait here sees it.
#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/CommandExchange.h"
#include "protocol/LinkState.h"

namespace qxr {

constexpr uint32_t kTestReplyTimeoutMs = 1000;
constexpr size_t kTestMessageLength = 8;

// The test message for a module address (its low 8 bits).
std::array<uint8_t, kTestMessageLength> TestMessage(int32_t address);

// True when a good answer is in TestReply (then consumed), false on time-out.
bool WaitForTestReply(CommandExchange& exchange, LinkState& state, uint32_t timeoutMs);

}  // namespace qxr
