#include "update/FirmwareTransfer.h"

#include <array>
#include <utility>

#include "image/PacketFile.h"
#include "protocol/FrameCodec.h"
#include "protocol/ReceiveDispatcher.h"
#include "update/SyncedPacketSender.h"

namespace qxr {
namespace {

constexpr size_t kPacketHeaderBytes = 4;
constexpr size_t kFinishInfoBytes = 8;
// Block count and packet number are 16-bit fields on the wire.
constexpr size_t kMaxPackets = 65535;
constexpr char kSurplusReply[] =
    "an acknowledgement came that no send was owed (more replies than sends, or one sooner than its "
    "frame could reach the product)";
// While replies are counted, the product is asked again with a sync after this many packets (one
// each, with its wait) before it is taken at its word.
constexpr size_t kAsksWhileCounting = 2;
constexpr char kSpentAnswers[] =
    "acknowledgements came that were taken for earlier sends' answers, so none could be this packet's";
constexpr char kLineTimeRuleOff[] =
    "If the product's port ignores the baud rate (USB device class, pseudo-terminal), turn reply timing "
    "off: [com] replytiming=0, or qxr-flash --no-reply-timing.";
// With syncs the order of replies is known: a data acknowledgement with no data frame outstanding
// answers nothing that was sent.
constexpr char kUnsentReply[] = "an acknowledgement came with no data frame outstanding that it could answer";

}  // namespace

FirmwareTransfer::FirmwareTransfer(LinkContext& context, DeviceCommands& commands,
                                   PortEngine::LocalClock clock, const bool& portLost, bool earlySync)
    : m_ctx(context),
      m_commands(commands),
      m_clock(std::move(clock)),
      m_portLost(portLost),
      m_earlySync(earlySync) {}

std::optional<std::string> FirmwareTransfer::Refusal(const UpdateImage& image) {
    if (!image.packets || image.packets->error != PacketFileFault::None) return "The image is damaged";
    if (image.codeSize <= 0 || image.packets->packets.empty()) return "The file holds no data";
    if (image.packets->packets.size() > kMaxPackets) return "The image holds more than 65535 packets";
    return std::nullopt;
}

Outcome FirmwareTransfer::Run(const UpdateImage& image, FirmwareVersion version,
                              const std::atomic<bool>& cancel) {
    Outcome outcome;
    outcome.bytes = image.codeSize;
    outcome.packets = image.packets ? static_cast<int>(image.packets->packets.size()) : 0;
    if (auto refusal = Refusal(image)) {
        outcome.code = OutcomeCode::Refused;
        outcome.detail = std::move(*refusal);
        return outcome;
    }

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

bool FirmwareTransfer::WaitForReplyTo(uint8_t command) {
    LinkState& state = m_ctx.state;
    const DataReplyLedger& ledger = state.DataReplies;
    bool acknowledged = false;
    m_ctx.exchange.WaitUntil(kPacketAckTimeoutMs, [&] {
        // A refusal resets both exchange codes to 0, which would otherwise read as a match.
        if (state.DeviceErrorReply || ledger.Surpluses() > 0) return true;
        if (state.AckedCommand == command) {
            state.AckedCommand = 0;
            state.PendingCommand = 0;
            acknowledged = true;
            return true;
        }
        // An answer that may be an earlier send's: waiting on cannot tell, sending again can.
        return command == cmd::kDataPacket && ledger.SpentSinceSend() > 0;
    });
    return acknowledged;
}

FirmwareTransfer::PacketResult FirmwareTransfer::SendPacketCounted(const uint8_t* info, int16_t lenid,
                                                                   int packet, Outcome& outcome,
                                                                   const std::atomic<bool>& cancel) {
    DataReplyLedger& ledger = m_ctx.state.DataReplies;
    ledger.BeginPacket();
    struct PacketLeft {
        DataReplyLedger& ledger;
        ~PacketLeft() { ledger.EndPacket(); }
    } left{ledger};
    // Each reply still owed by an earlier packet may arrive in this packet's wait and cannot be
    // told from its own: it buys one more send. So the last sends wait with nothing owed, and a
    // packet that runs out of them went unanswered.
    const int allowed = kPacketAttempts + static_cast<int>(ledger.OwedByEarlierPackets());
    for (int attempt = 1; attempt <= allowed; ++attempt) {
        if (cancel.load()) return PacketResult::Cancelled;
        if (m_portLost) return PacketResult::PortLost;
        if (attempt > 1) {
            ++outcome.retries;
            // Counting cannot tell a lost frame from a spent answer: every resend is put down to the line.
            ++outcome.unansweredSends;
            const RetryCause cause =
                ledger.SpentSinceSend() > 0 ? RetryCause::AnswerOwedElsewhere : RetryCause::NoAnswer;
            m_ctx.observer.OnRetry(PacketRetry{packet, attempt, allowed, cause});
        }
        outcome.attempts = attempt;
        if (m_ctx.exchange.SendCommand(cmd::kDataPacket, lenid, info))
            ledger.Sent(m_ctx.exchange.LastSendTick(), m_ctx.exchange.LastSendLineMs());
        const bool acknowledged = WaitForReplyTo(cmd::kDataPacket);
        if (ledger.Surpluses() > 0) return PacketResult::OutOfStep;
        if (acknowledged) {
            // The packet's other sends are still owed their answers; letting them come now spares
            // the next packet a send for each.
            if (ledger.Owed() > 0)
                m_ctx.exchange.LetLateRepliesPass([&] { return ledger.Owed() == 0 || ledger.Surpluses() > 0; });
            if (ledger.Surpluses() > 0) return PacketResult::OutOfStep;
            if (cancel.load()) return PacketResult::Cancelled;
            return PacketResult::Acknowledged;
        }
        // The device has refused the packet and reset the link: sending it again cannot help.
        if (m_ctx.state.DeviceErrorReply) return PacketResult::DeviceError;
    }
    if (cancel.load()) return PacketResult::Cancelled;
    if (m_portLost) return PacketResult::PortLost;
    // "Not acknowledged" only when no acknowledgement came that could have been this packet's.
    if (ledger.SpentDuringPacket() > 0) {
        outcome.detail = kSpentAnswers;
        return PacketResult::OutOfStep;
    }
    return PacketResult::NoAnswer;
}

Outcome FirmwareTransfer::Transfer(const UpdateImage& image, FirmwareVersion version,
                                   const std::atomic<bool>& cancel) {
    Outcome outcome;
    outcome.bytes = image.codeSize;
    const auto& packets = image.packets->packets;
    outcome.packets = static_cast<int>(packets.size());
    m_ctx.observer.OnPhase(EnginePhase::Sending);

    // Only what arrives during this run's packets and finish can put them out of step.
    m_ctx.state.DataReplies.ClearSurpluses();
    SyncedPacketSender synced(m_ctx, cancel, m_portLost, m_earlySync);
    struct SyncsEnd {
        SyncedPacketSender& sender;
        ~SyncsEnd() { sender.Stop(); }
    } syncsEnd{synced};
    if (cancel.load()) {
        outcome.code = OutcomeCode::Cancelled;
        return outcome;
    }
    bool withSyncs = synced.Probe();
    m_ctx.state.SyncRepliesWhileCounting = 0;
    if (!withSyncs) {
        if (auto failed = FailedBeforePackets(outcome, cancel)) return *failed;
        outcome.repliesCounted = true;
        m_ctx.observer.OnNote(kRepliesCountedNote);
    }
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

        // Counted so far: the first few packets, or any after a sync was answered meanwhile, ask
        // again, as the line may have lost the probes rather than the product ignored them. From
        // an answer on, every packet is closed by syncs again.
        const bool askAgain = index <= kAsksWhileCounting || m_ctx.state.SyncRepliesWhileCounting > 0;
        if (!withSyncs && index > 0 && askAgain) {
            m_ctx.state.SyncRepliesWhileCounting = 0;
            withSyncs = synced.Probe(static_cast<int>(index), m_ctx.state.DataReplies.Owed());
            if (withSyncs) {
                outcome.repliesCounted = false;
                m_ctx.observer.OnNote(kRepliesSyncedAgainNote);
            }
            if (auto failed = FailedBeforePackets(outcome, cancel)) {
                failed->packet = number;
                return *failed;
            }
        }
        outcome.packet = number;
        outcome.command = cmd::kDataPacket;
        const PacketResult result = withSyncs ? FromSynced(static_cast<int>(synced.Send(info.data(), lenid, number, outcome)))
                                              : SendPacketCounted(info.data(), lenid, number, outcome, cancel);
        switch (result) {
            case PacketResult::Acknowledged:
                break;
            case PacketResult::NoAnswer:
                outcome.code = OutcomeCode::PacketNotAcknowledged;
                return outcome;
            case PacketResult::DeviceError:
                outcome.code = OutcomeCode::DeviceError;
                outcome.deviceCode = m_ctx.state.DeviceErrorCode;
                outcome.detail = DeviceErrorText(outcome.deviceCode);
                // The refusal answers the oldest frame outstanding, which may be an earlier packet's.
                if (withSyncs && m_ctx.state.RefusedPacket > 0) outcome.packet = m_ctx.state.RefusedPacket;
                return outcome;
            case PacketResult::Cancelled:
                outcome.code = OutcomeCode::Cancelled;
                return outcome;
            case PacketResult::PortLost:
                outcome.code = OutcomeCode::PortLost;
                return outcome;
            case PacketResult::OutOfStep:
                outcome.code = OutcomeCode::OutOfStep;
                if (outcome.detail.empty()) outcome.detail = withSyncs ? kUnsentReply : SurplusText();
                return outcome;
        }
        // Earlier packets count as full blocks, as the device numbers them.
        const int64_t sent = static_cast<int64_t>(index) * kPacketBytes + static_cast<int64_t>(packet.size());
        m_ctx.observer.OnPacketAcknowledged(number, outcome.packets, sent, codeSize);
    }
    return Finish(image, version, outcome, cancel);
}

FirmwareTransfer::PacketResult FirmwareTransfer::FromSynced(int result) {
    switch (static_cast<SyncedPacketSender::Result>(result)) {
        case SyncedPacketSender::Result::Acknowledged:
            return PacketResult::Acknowledged;
        case SyncedPacketSender::Result::NoAnswer:
            return PacketResult::NoAnswer;
        case SyncedPacketSender::Result::DeviceError:
            return PacketResult::DeviceError;
        case SyncedPacketSender::Result::Cancelled:
            return PacketResult::Cancelled;
        case SyncedPacketSender::Result::PortLost:
            return PacketResult::PortLost;
        case SyncedPacketSender::Result::OutOfStep:
            return PacketResult::OutOfStep;
    }
    return PacketResult::OutOfStep;
}

std::optional<Outcome> FirmwareTransfer::FailedBeforePackets(Outcome outcome, const std::atomic<bool>& cancel) const {
    const LinkState& state = m_ctx.state;
    if (!cancel.load() && !m_portLost && !state.DeviceErrorReply) return std::nullopt;
    outcome.packet = 1;
    outcome.code = cancel.load() ? OutcomeCode::Cancelled : m_portLost ? OutcomeCode::PortLost : OutcomeCode::DeviceError;
    if (outcome.code == OutcomeCode::DeviceError) {
        outcome.deviceCode = state.DeviceErrorCode;
        outcome.detail = DeviceErrorText(outcome.deviceCode);
    }
    return outcome;
}

std::string FirmwareTransfer::SurplusText() const {
    // The line-time rule can refuse a good product whose port ignores the rate: say how to turn it off.
    if (m_ctx.state.DataReplies.LineTimeRule()) return std::string(kSurplusReply) + "\n" + kLineTimeRuleOff;
    return kSurplusReply;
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
    const LinkState& state = m_ctx.state;
    const DataReplyLedger& ledger = state.DataReplies;
    const bool acknowledged = WaitForReplyTo(cmd::kFinish);
    // A data acknowledgement no send was owed, here or before: some packet's answer went to another.
    if ((ledger.Surpluses() > 0 || state.Synced.Surpluses() > 0) && !cancel.load()) {
        outcome.code = OutcomeCode::OutOfStep;
        outcome.detail = state.Synced.Surpluses() > 0 ? kUnsentReply : SurplusText();
        return outcome;
    }
    if (!acknowledged) {
        outcome.code = cancel.load()       ? OutcomeCode::Cancelled
                       : m_portLost        ? OutcomeCode::PortLost
                       : state.DeviceErrorReply ? OutcomeCode::DeviceError
                                                : OutcomeCode::FinishNotAcknowledged;
        if (outcome.code == OutcomeCode::DeviceError) {
            outcome.deviceCode = state.DeviceErrorCode;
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
