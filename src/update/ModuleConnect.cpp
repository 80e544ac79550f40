#include "update/ModuleConnect.h"

#include <algorithm>

#include "image/ProductKinds.h"
#include "protocol/ReceiveDispatcher.h"
#include "update/Crc16Modbus.h"

namespace qxr {

std::array<uint8_t, kModuleFrameLength> ModuleFrame(uint8_t address, std::string_view payload) {
    std::array<uint8_t, kModuleFrameLength> frame{};
    frame[0] = address;
    const size_t length = std::min(payload.size(), kModulePayloadLength);
    std::copy_n(payload.begin(), length, frame.begin() + 1);
    const uint16_t crc = Crc16Modbus(frame.data(), 1 + kModulePayloadLength);
    frame[19] = static_cast<uint8_t>(crc & 0xFF);
    frame[20] = static_cast<uint8_t>(crc >> 8);
    return frame;
}

ModuleConnect::ModuleConnect(LinkContext& context) : m_ctx(context) {}

bool ModuleConnect::SendModuleFrame(int32_t address, std::string_view payload) {
    if (payload.size() != kModulePayloadLength) return false;
    const auto frame = ModuleFrame(static_cast<uint8_t>(address & 0xFF), payload);
    return m_ctx.exchange.WriteRaw(frame.data(), frame.size());
}

bool ModuleConnect::WaitForModuleReply(uint32_t timeoutMs) {
    return m_ctx.exchange.WaitUntil(timeoutMs, [this] { return m_ctx.state.ModuleReply == kModuleAnswered; });
}

bool ModuleConnect::Poll(int32_t address, uint32_t baud) {
    m_ctx.com.SetBaudRate(baud);
    m_ctx.state.ModuleConnected = false;
    // An answer to an earlier connect must not pass for this one.
    m_ctx.state.ModuleReply = 0;
    SendModuleFrame(address, kFirstLinkPayload);
    return WaitForModuleReply(kModuleReplyTimeoutMs);
}

Outcome ModuleConnect::Connect(uint8_t productKind, int32_t address) {
    LinkState& state = m_ctx.state;
    CommandExchange& exchange = m_ctx.exchange;
    // The module's answer is matched against the address polled.
    state.ModuleAddress = address;
    Outcome outcome;
    outcome.code = OutcomeCode::ModuleConnected;
    const ProductKindInfo* kind = FindProductKind(productKind);
    if (!kind || kind->innerBaud == 0) {
        if (Poll(address, kModulePollBaud)) {
            state.ModuleConnected = true;
            outcome.baud = kModulePollBaud;
            exchange.PumpDelay(kSecondLinkDelayMs);
            SendModuleFrame(address, kSecondLinkPayload);
            // Let the frame leave the line before its rate changes: 20 ms at least, and until the
            // port has sent its last byte (it needs 22 ms at 9600 baud).
            exchange.PumpDelay(kBaudSwitchDelayMs);
            m_ctx.com.DrainOutput(kBaudSwitchDrainLimitMs);
            m_ctx.com.SetBaudRate(UpdateBaudRate(productKind, kChannelNone));
            return outcome;
        }
    } else {
        // Kind 5 answers on one of its two channels; the rate that answers stays set.
        for (const auto& [channel, baud] :
             {std::pair{kChannelInner, kind->innerBaud}, std::pair{kChannelWifi, kind->updateBaud}}) {
            if (!Poll(address, baud)) continue;
            state.ModuleConnected = true;
            exchange.PumpDelay(kSecondLinkDelayMs);
            SendModuleFrame(address, kSecondLinkPayload);
            outcome.channel = channel;
            outcome.baud = baud;
            return outcome;
        }
    }
    outcome.code = OutcomeCode::ModuleNoAnswer;
    return outcome;
}

}  // namespace qxr
