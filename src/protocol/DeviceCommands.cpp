/*
 * Runs the link steps and the single service commands over the shared CommandExchange. Each is a
 * command send followed by a wait for its acknowledgement, and the observer is told of links the
 * device begins and of their failures.
 */
#include "protocol/DeviceCommands.h"

namespace qxr {
namespace {

constexpr char kHardwareAsksForUpdate[] = "Detected Hardware Update Requirement";
constexpr char kReadFlagFailed[] = "Can Not Receive read encryption Command ACK";

}  // namespace

DeviceCommands::DeviceCommands(LinkContext& context) : m_ctx(context) {}

int DeviceCommands::LinkHandshake() {
    CommandExchange& exchange = m_ctx.exchange;
    exchange.SendCommand(cmd::kFirstLink, 0, nullptr);
    if (!exchange.WaitForAck(kLinkAckTimeoutMs)) {
        // A failed step leaves no half-made link in the shared state.
        m_ctx.state.ResetLinkState();
        return 1;
    }
    return SecondLink() ? 0 : 2;
}

bool DeviceCommands::SecondLink() {
    CommandExchange& exchange = m_ctx.exchange;
    exchange.SendCommand(cmd::kSecondLink, 0, nullptr);
    if (!exchange.WaitForAck(kLinkAckTimeoutMs)) {
        m_ctx.state.ResetLinkState();
        return false;
    }
    m_ctx.state.Linked = true;
    return true;
}

bool DeviceCommands::AnswerDeviceLink() {
    CommandExchange& exchange = m_ctx.exchange;
    if (!SecondLink()) {
        // An aborted wait comes from a cancel or a lost port, not a silent device, so no failure
        // text is sent.
        if (!exchange.Aborted())
            m_ctx.observer.OnDeviceMessage(DeviceMessage::SecondLinkFailed, kSecondLinkFailedText);
        return false;
    }
    // During an update the device is expected to ask again; only an idle port reports it.
    if (!m_ctx.state.Updating) {
        m_ctx.observer.OnDeviceMessage(DeviceMessage::HardwareAsksForUpdate, kHardwareAsksForUpdate);
        // A failed flag read is reported but does not undo the link, which is still marked and
        // returned true.
        if (!ReadEncryptionFlag() && !exchange.Aborted())
            m_ctx.observer.OnDeviceMessage(DeviceMessage::ReadFlagFailed, kReadFlagFailed);
    }
    m_ctx.state.Linked = true;
    return true;
}

bool DeviceCommands::WriteEncryptionFlag(bool flag) {
    // A lenid of 2 makes EncodeAndWrite copy 2/2 = 1 INFO byte, which is this one.
    const uint8_t info = flag ? 0x01 : 0x00;
    m_ctx.exchange.SendCommand(cmd::kWriteEncryption, 2, &info);
    return m_ctx.exchange.WaitForAck(kLinkAckTimeoutMs);
}

bool DeviceCommands::ReadEncryptionFlag() {
    m_ctx.exchange.SendCommand(cmd::kReadEncryption, 0, nullptr);
    return m_ctx.exchange.WaitForAck(kLinkAckTimeoutMs);
}

bool DeviceCommands::ReadVersion() {
    m_ctx.exchange.SendCommand(cmd::kReadVersion, 0, nullptr);
    return m_ctx.exchange.WaitForAck(kLinkAckTimeoutMs);
}

}  // namespace qxr
