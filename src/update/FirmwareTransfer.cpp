#include "update/FirmwareTransfer.h"

#include <array>
#include <utility>

#include "image/PacketFile.h"
#include "protocol/FrameCodec.h"
#include "protocol/ReceiveDispatcher.h"

namespace qxr {
namespace {

constexpr size_t kPacketHeaderBytes = 4;
constexpr size_t kFinishInfoBytes = 8;
// Block count and packet number are 16-bit fields on the wire.
constexpr size_t kMaxPackets = 65535;

}  // namespace

FirmwareTransfer::FirmwareTransfer(LinkContext& context, DeviceCommands& commands,
                                   PortEngine::LocalClock clock, const bool& portLost)
    : m_ctx(context), m_commands(commands), m_clock(std::move(clock)), m_portLost(portLost) {}

Outcome FirmwareTransfer::Run(const UpdateImage& image, FirmwareVersion version,
                              const std::atomic<bool>& cancel) {
    Outcome outcome;
    outcome.bytes = image.codeSize;
    outcome.packets = image.packets ? static_cast<int>(image.packets->packets.size()) : 0;
    auto refuse = [&](std::string reason) {
        outcome.code = OutcomeCode::Refused;
        outcome.detail = std::move(reason);
        return outcome;
    };
    if (!image.packets || image.packets->error != PacketFileFault::None)
        return refuse("The image is damaged");
    if (image.codeSize <= 0 || image.packets->packets.empty()) return refuse("The file holds no data");
    if (image.packets->packets.size() > kMaxPackets) return refuse("The image holds more than 65535 packets");

    LinkState& state = m_ctx.state;
    state.Updating = true;
    if (!state.Linked) {
        m_ctx.observer.OnPhase(EnginePhase::Linking);
        if (cancel.load()) {
            state.ResetLinkState();
            outcome.code = OutcomeCode::Cancelled;
            return outcome;
        }
        if (const int step = m_commands.LinkHandshake()) {
            state.ResetLinkState();
            outcome.code = cancel.load() ? OutcomeCode::Cancelled
                           : m_portLost  ? OutcomeCode::PortLost
                                         : OutcomeCode::LinkFailed;
            outcome.linkStep = step;
            outcome.command = step == 1 ? cmd::kFirstLink : cmd::kSecondLink;
            return outcome;
        }
    }
    outcome = Transfer(image, version, cancel);
    state.ResetLinkState();
    return outcome;
}

FirmwareTransfer::PacketResult FirmwareTransfer::SendPacket(const uint8_t* info, int16_t lenid, int packet,
                                                            Outcome& outcome,
                                                            const std::atomic<bool>& cancel) {
    for (int attempt = 1; attempt <= kPacketAttempts; ++attempt) {
        if (cancel.load()) return PacketResult::Cancelled;
        if (m_portLost) return PacketResult::PortLost;
        if (attempt > 1) {
            ++outcome.retries;
            m_ctx.observer.OnRetry(packet, attempt);
        }
        outcome.attempts = attempt;
        m_ctx.exchange.SendCommand(cmd::kDataPacket, lenid, info);
        if (m_ctx.exchange.WaitForAck(kPacketAckTimeoutMs)) {
            // The acknowledgement may have answered an earlier send; the answer to the last one
            // must not pass for the next packet's.
            if (attempt > 1) m_ctx.exchange.LetLateRepliesPass();
            if (cancel.load()) return PacketResult::Cancelled;
            return PacketResult::Acknowledged;
        }
        // The device has refused the packet and reset the link: sending it again cannot help.
        if (m_ctx.state.DeviceErrorReply) return PacketResult::DeviceError;
    }
    if (cancel.load()) return PacketResult::Cancelled;
    return m_portLost ? PacketResult::PortLost : PacketResult::NoAnswer;
}

Outcome FirmwareTransfer::Transfer(const UpdateImage& image, FirmwareVersion version,
                                   const std::atomic<bool>& cancel) {
    Outcome outcome;
    outcome.bytes = image.codeSize;
    const auto& packets = image.packets->packets;
    outcome.packets = static_cast<int>(packets.size());
    m_ctx.observer.OnPhase(EnginePhase::Sending);

    const int32_t codeSize = image.codeSize;
    const auto blocks = static_cast<uint16_t>((int64_t{codeSize} + kPacketBytes - 1) / kPacketBytes);
    std::array<uint8_t, kInfoCapacity> info{};
    for (size_t index = 0; index < packets.size(); ++index) {
        const auto& packet = packets[index];
        const auto number = static_cast<uint16_t>(index + 1);
        info[0] = static_cast<uint8_t>(blocks & 0xFF);
        info[1] = static_cast<uint8_t>(blocks >> 8);
        info[2] = static_cast<uint8_t>(number & 0xFF);
        info[3] = static_cast<uint8_t>(number >> 8);
        std::copy(packet.begin(), packet.end(), info.begin() + kPacketHeaderBytes);
        const auto lenid = static_cast<int16_t>(2 * (kPacketHeaderBytes + packet.size()));

        outcome.packet = number;
        outcome.command = cmd::kDataPacket;
        switch (SendPacket(info.data(), lenid, number, outcome, cancel)) {
            case PacketResult::Acknowledged:
                break;
            case PacketResult::NoAnswer:
                outcome.code = OutcomeCode::PacketNotAcknowledged;
                return outcome;
            case PacketResult::DeviceError:
                outcome.code = OutcomeCode::DeviceError;
                outcome.deviceCode = m_ctx.state.DeviceErrorCode;
                outcome.detail = DeviceErrorText(outcome.deviceCode);
                return outcome;
            case PacketResult::Cancelled:
                outcome.code = OutcomeCode::Cancelled;
                return outcome;
            case PacketResult::PortLost:
                outcome.code = OutcomeCode::PortLost;
                return outcome;
        }
        // Earlier packets count as full blocks, as the device numbers them.
        const int64_t sent = static_cast<int64_t>(index) * kPacketBytes + static_cast<int64_t>(packet.size());
        m_ctx.observer.OnPacketAcknowledged(number, outcome.packets, sent, codeSize);
    }
    return Finish(image, version, outcome, cancel);
}

Outcome FirmwareTransfer::Finish(const UpdateImage& image, FirmwareVersion version, Outcome outcome,
                                 const std::atomic<bool>& cancel) {
    m_ctx.observer.OnPhase(EnginePhase::Finishing);
    outcome.command = cmd::kFinish;
    if (cancel.load()) {
        outcome.code = OutcomeCode::Cancelled;
        return outcome;
    }
    const std::tm now = m_clock();
    const std::array<uint8_t, kFinishInfoBytes> info = {
        static_cast<uint8_t>((now.tm_year + 1900) % 100),
        static_cast<uint8_t>(now.tm_mon + 1),
        static_cast<uint8_t>(now.tm_mday),
        static_cast<uint8_t>(now.tm_hour),
        static_cast<uint8_t>(now.tm_min),
        static_cast<uint8_t>(now.tm_sec),
        version.major,
        version.minor,
    };
    m_ctx.exchange.SendCommand(cmd::kFinish, 2 * kFinishInfoBytes, info.data());
    if (!m_ctx.exchange.WaitForAck(kPacketAckTimeoutMs)) {
        outcome.code = cancel.load()                  ? OutcomeCode::Cancelled
                       : m_portLost                   ? OutcomeCode::PortLost
                       : m_ctx.state.DeviceErrorReply ? OutcomeCode::DeviceError
                                                      : OutcomeCode::FinishNotAcknowledged;
        if (outcome.code == OutcomeCode::DeviceError) {
            outcome.deviceCode = m_ctx.state.DeviceErrorCode;
            outcome.detail = DeviceErrorText(outcome.deviceCode);
        }
        return outcome;
    }
    // The device closes the update on this command; it has no answer to wait for.
    m_ctx.exchange.SendCommand(cmd::kEnd, 0, nullptr);
    outcome.code = OutcomeCode::Complete;
    outcome.command = 0;
    outcome.bytes = image.codeSize;
    outcome.stamp = info;
    return outcome;
}

}  // namespace qxr
