/*
 * Builds the port test message and waits for its reply marker in the link state.
 */
#include "protocol/CommTest.h"

namespace qxr {

std::array<uint8_t, kTestMessageLength> TestMessage(int32_t address) {
    return {static_cast<uint8_t>(address & 0xFF), 0x00, 0x04, 0x01, 0x01, 0x55, 0xAA, 0x05};
}

bool WaitForTestReply(CommandExchange& exchange, LinkState& state, uint32_t timeoutMs) {
    auto& reply = state.TestReply;
    return exchange.WaitUntil(timeoutMs, [&reply] {
        if (reply[5] != 0x55 || reply[6] != 0xAA) return false;
        // The reply is zeroed so the next test cannot count it again.
        reply.fill(0);
        return true;
    });
}

}  // namespace qxr
