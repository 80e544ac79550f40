#include "protocol/DeviceCommands.h"

namespace qxr {
namespace {

constexpr char kFirstLinkFailed[] = "Can Not Receive FIRST_Link Command ACK";
constexpr char kSecondLinkFailed[] = "Can Not Receive Second_Link Command ACK";
constexpr char kHardwareAsksForUpdate[] = "Detected Hardware Update Requirement";
constexpr char kWriteFlagFailed[] = "Can Not Receive write encryption Command ACK";
constexpr char kReadFlagFailed[] = "Can Not Receive read encryption Command ACK";
constexpr char kReadVersionFailed[] = "接收不到读版本命令的回应";

}  // namespace

DeviceCommands::DeviceCommands(LinkContext& context) : m_ctx(context) {}

void DeviceCommands::LinkStepFailed(const char* message) {
    m_ctx.prompts.Message(message);
    m_ctx.panel.SetEnabled(Control::TeCheckBox5, true);
    m_ctx.panel.SetEnabled(Control::BitBtn1, true);
    m_ctx.state.ResetLinkState();
}

void DeviceCommands::LinkHandshake() {
    CommandExchange& exchange = m_ctx.exchange;
    exchange.SendCommand(cmd::kFirstLink, 0, nullptr);
    if (!exchange.WaitForAck(kLinkAckTimeoutMs)) {
        LinkStepFailed(kFirstLinkFailed);
        return;
    }
    exchange.SendCommand(cmd::kSecondLink, 0, nullptr);
    if (!exchange.WaitForAck(kLinkAckTimeoutMs)) {
        LinkStepFailed(kSecondLinkFailed);
        return;
    }
    m_ctx.state.Linked = true;
}

void DeviceCommands::AnswerDeviceLink() {
    CommandExchange& exchange = m_ctx.exchange;
    exchange.SendCommand(cmd::kSecondLink, 0, nullptr);
    if (!exchange.WaitForAck(kLinkAckTimeoutMs)) {
        m_ctx.prompts.Message(kSecondLinkFailed);
        m_ctx.state.ResetLinkState();
        return;
    }
    // During an update the device is expected to ask again; only an idle window tells the user.
    if (!m_ctx.state.Updating) {
        m_ctx.prompts.Message(kHardwareAsksForUpdate);
        ReadEncryptionFlag();
    }
    m_ctx.state.Linked = true;
}

void DeviceCommands::WriteEncryptionFlag(bool flag) {
    const uint8_t info = flag ? 0x01 : 0x00;
    m_ctx.exchange.SendCommand(cmd::kWriteEncryption, 2, &info);
    if (!m_ctx.exchange.WaitForAck(kLinkAckTimeoutMs)) m_ctx.prompts.Message(kWriteFlagFailed);
}

void DeviceCommands::ReadEncryptionFlag() {
    m_ctx.exchange.SendCommand(cmd::kReadEncryption, 0, nullptr);
    if (!m_ctx.exchange.WaitForAck(kLinkAckTimeoutMs)) m_ctx.prompts.Message(kReadFlagFailed);
}

void DeviceCommands::Button1Click() { WriteEncryptionFlag(true); }

void DeviceCommands::Button2Click() { WriteEncryptionFlag(false); }

void DeviceCommands::Button4Click() {
    m_ctx.exchange.SendCommand(cmd::kReadVersion, 0, nullptr);
    if (!m_ctx.exchange.WaitForAck(kLinkAckTimeoutMs)) m_ctx.prompts.Message(kReadVersionFailed);
}

}  // namespace qxr
