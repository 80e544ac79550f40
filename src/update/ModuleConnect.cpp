#include "update/ModuleConnect.h"

#include <algorithm>
#include <string>

#include "platform/TextConvert.h"
#include "protocol/ReceiveDispatcher.h"
#include "protocol/UpdateLayout.h"
#include "update/Crc16Modbus.h"

namespace qxr {
namespace {

// The comma is full-width (U+FF0C).
constexpr char kLinkTimeout[] = "Link Timeout\uFF0CTest Connection";

// Locked during the connect and unlocked afterwards, in this order. The Connect button and the
// serial port box stay enabled.
constexpr std::array kConnectLockedControls = {
    Control::TeCheckBox5, Control::Bt_Update, Control::CheckBox1, Control::CheckBox2,
    Control::BitBtn2,     Control::Bt_Open,   Control::kpl,       Control::rvn,
    Control::maq7,        Control::mkq7,      Control::hive5,     Control::ComboBox1,
};

}  // namespace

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

bool ModuleConnect::SendModuleFrame(std::string_view payload) {
    if (payload.size() != kModulePayloadLength) return false;
    const int32_t address = StrToInt(m_ctx.panel.Text(Control::ComboBox1));
    const auto frame = ModuleFrame(static_cast<uint8_t>(address & 0xFF), payload);
    return m_ctx.exchange.WriteRaw(frame.data(), frame.size());
}

bool ModuleConnect::WaitForModuleReply(uint32_t timeoutMs) {
    return m_ctx.exchange.WaitUntil(timeoutMs, [this] { return m_ctx.state.ModuleReply == kModuleAnswered; });
}

bool ModuleConnect::Poll(uint32_t baud) {
    m_ctx.com.SetBaudRate(baud);
    m_ctx.state.ModuleConnected = false;
    // An answer to an earlier connect must not pass for this one.
    m_ctx.state.ModuleReply = 0;
    SendModuleFrame(kFirstLinkPayload);
    return WaitForModuleReply(kModuleReplyTimeoutMs);
}

void ModuleConnect::SetControlsEnabled(bool enabled) {
    for (Control c : kConnectLockedControls) m_ctx.panel.SetEnabled(c, enabled);
}

void ModuleConnect::BitBtn1Click() {
    const std::string text = m_ctx.panel.Text(Control::ComboBox1);
    const int32_t address = StrToInt(text);
    // The answer is matched against the whole number, so an address the module cannot have
    // would only end in a time-out.
    if (address < 0 || address > kMaxModuleAddress) {
        m_ctx.prompts.Message("The module address " + text +
                              " is out of range: choose an address from 0 to " +
                              std::to_string(kMaxModuleAddress) + ".");
        return;
    }

    WindowState& state = m_ctx.state;
    CommandExchange& exchange = m_ctx.exchange;
    SetControlsEnabled(false);
    if (state.ProductKind != kKindHive5) {
        if (Poll(kBaud9600)) {
            state.ModuleConnected = true;
            exchange.PumpDelay(kSecondLinkDelayMs);
            SendModuleFrame(kSecondLinkPayload);
            // Let the frame leave the line before its rate changes.
            exchange.PumpDelay(kBaudSwitchDelayMs);
            m_ctx.com.SetBaudRate(state.ProductKind == kKindKpl ? kBaud19200 : kBaud57600);
        } else {
            m_ctx.prompts.Message(kLinkTimeout);
        }
    } else if (Poll(kBaud57600)) {
        state.ModuleConnected = true;
        state.CommChannel = kChannelInner;
        exchange.PumpDelay(kSecondLinkDelayMs);
        SendModuleFrame(kSecondLinkPayload);
    } else if (Poll(kBaud115200)) {
        state.ModuleConnected = true;
        state.CommChannel = kChannelWifi;
        exchange.PumpDelay(kSecondLinkDelayMs);
        SendModuleFrame(kSecondLinkPayload);
    } else {
        m_ctx.prompts.Message(kLinkTimeout);
        state.CommChannel = 0;
    }
    SetControlsEnabled(true);
}

}  // namespace qxr
