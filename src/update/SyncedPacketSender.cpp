#include "update/SyncedPacketSender.h"

#include <algorithm>

#include "protocol/FrameCodec.h"
#include "update/PortEngine.h"

namespace qxr {
namespace {

// Sends beyond the four that count: a send whose acknowledgement could not be told from another
// packet's goes again without counting, but not without end.
constexpr uint32_t kMostSendsOfPacket = 2 * kPacketAttempts;
constexpr char kAmbiguousAnswers[] =
    "acknowledgements came that could not be told from an earlier packet's (the line doubles or loses "
    "frames)";

}  // namespace

SyncedPacketSender::SyncedPacketSender(LinkContext& context, const std::atomic<bool>& cancel,
                                       const bool& portLost, bool earlySync)
    : m_ctx(context), m_cancel(cancel), m_portLost(portLost), m_earlySync(earlySync) {}

uint64_t SyncedPacketSender::SendSync() {
    SyncedReplies& ledger = m_ctx.state.Synced;
    const uint8_t command = ledger.NextSyncCommand();
    if (!m_ctx.exchange.SendFrame(command, 0, nullptr)) return 0;
    return ledger.SyncSent(command, m_ctx.exchange.LastSendTick());
}

SyncedPacketSender::Decided SyncedPacketSender::Now(int packet, uint64_t sequence) const {
    const LinkState& state = m_ctx.state;
    if (state.Synced.Surpluses() > 0) return Decided::OutOfStep;
    if (state.DeviceErrorReply) return Decided::Refused;
    if (packet > 0 && state.Synced.Proven(packet)) return Decided::Acknowledged;
    if (sequence > 0 && state.Synced.Closed(sequence)) return Decided::Closed;
    return Decided::No;
}

SyncedPacketSender::Decided SyncedPacketSender::WaitFor(int packet, uint64_t sequence, uint32_t timeoutMs) {
    m_ctx.exchange.WaitUntil(timeoutMs, [&] { return Now(packet, sequence) != Decided::No; });
    const Decided decided = Now(packet, sequence);
    if (decided == Decided::No && (m_cancel.load() || m_portLost)) return Decided::Aborted;
    return decided;
}

uint32_t SyncedPacketSender::EarlySyncAfterMs(uint32_t lineMs) const {
    const uint32_t slowest = m_ctx.state.Synced.SlowestAckMs();
    // Until this product has shown how long it takes, only the full wait is safe to assume.
    if (!m_earlySync || !m_ctx.state.Synced.AckTimed()) return kPacketAckTimeoutMs;
    const uint32_t margin = std::max(kEarlySyncFloorMs, kEarlySyncSlowestFactor * slowest);
    return std::min(kPacketAckTimeoutMs, lineMs + margin);
}

bool SyncedPacketSender::Probe() {
    LinkState& state = m_ctx.state;
    state.Synced.Start();
    state.RefusedPacket = 0;
    // Awaited throughout the packets, so a refusal between sends is not passed over.
    state.PendingCommand = cmd::kDataPacket;
    const uint64_t sync = SendSync();
    if (sync > 0 && WaitFor(0, sync, kSyncReplyWaitMs) == Decided::Closed) return true;
    state.Synced.Stop();
    return false;
}

void SyncedPacketSender::Stop() { m_ctx.state.Synced.Stop(); }

SyncedPacketSender::Result SyncedPacketSender::Send(const uint8_t* info, int16_t lenid, int packet,
                                                    Outcome& outcome) {
    SyncedReplies& ledger = m_ctx.state.Synced;
    CommandExchange& exchange = m_ctx.exchange;
    m_ctx.state.PendingCommand = cmd::kDataPacket;
    uint32_t sends = 0;
    uint32_t timedOut = 0;  // sends whose wait and sync both ran out: the line may have lost either
    bool lastClosedAmbiguous = false;
    for (;;) {
        if (m_cancel.load()) return Result::Cancelled;
        if (m_portLost) return Result::PortLost;
        if (ledger.Proven(packet)) break;
        const SyncedReplies::SendsClosed closed = ledger.ClosedSends(packet);
        const uint32_t failed = closed.unanswered + timedOut;
        if (failed >= static_cast<uint32_t>(kPacketAttempts) || sends >= kMostSendsOfPacket) {
            outcome.unansweredSends += static_cast<int>(failed);
            // "Not acknowledged" only when no acknowledgement came that could have been its.
            if (closed.ambiguous > 0) {
                outcome.detail = kAmbiguousAnswers;
                return Result::OutOfStep;
            }
            return Result::NoAnswer;
        }
        if (sends > 0) {
            ++outcome.retries;
            m_ctx.observer.OnRetry(PacketRetry{packet, static_cast<int>(failed) + 1, kPacketAttempts,
                                               lastClosedAmbiguous ? RetryCause::AnswerOwedElsewhere
                                                                   : RetryCause::NoAnswer});
        }
        outcome.attempts = static_cast<int>(failed) + 1;
        ++sends;
        if (!exchange.SendFrame(cmd::kDataPacket, lenid, info)) {
            if (m_portLost) return Result::PortLost;
            ++timedOut;
            continue;
        }
        const uint32_t sentAt = exchange.LastSendTick();
        const uint32_t lineMs = exchange.LastSendLineMs();
        const uint64_t data = ledger.DataSent(packet, sentAt, lineMs);
        if (!m_afterAck) SendSync();

        const uint32_t earlyMs = EarlySyncAfterMs(lineMs);
        Decided decided = WaitFor(packet, data, earlyMs);
        if (decided == Decided::No && earlyMs < kPacketAckTimeoutMs) {
            // Early sync: its reply tells at once whether the frame was answered. Without one, the
            // full wait goes on.
            SendSync();
            decided = WaitFor(packet, data, kSyncReplyWaitMs);
        }
        if (decided == Decided::No) {
            const uint32_t waited = exchange.Loop().TickMs() - sentAt;
            if (waited < kPacketAckTimeoutMs) decided = WaitFor(packet, data, kPacketAckTimeoutMs - waited);
        }
        if (decided == Decided::No) {
            SendSync();
            decided = WaitFor(packet, data, kSyncReplyWaitMs);
        }
        switch (decided) {
            case Decided::Acknowledged:
                break;
            case Decided::Closed: {
                const SyncedReplies::SendsClosed now = ledger.ClosedSends(packet);
                lastClosedAmbiguous = now.ambiguous > closed.ambiguous;
                continue;
            }
            case Decided::No:
                ++timedOut;
                lastClosedAmbiguous = false;
                continue;
            case Decided::Refused:
                return Result::DeviceError;
            case Decided::OutOfStep:
                return Result::OutOfStep;
            case Decided::Aborted:
                return m_portLost ? Result::PortLost : Result::Cancelled;
        }
        break;
    }
    outcome.unansweredSends += static_cast<int>(ledger.ClosedSends(packet).unanswered + timedOut);
    ledger.PacketDone(packet);
    if (!m_afterAck && ledger.SyncsSkipped() >= kBehindSyncsLostBeforeAfterAck) {
        // Syncs sent right behind a data frame get lost here: the product is busy with its flash.
        m_afterAck = true;
        m_ctx.observer.OnNote("syncs sent right behind a data frame are lost: each goes after the acknowledgement");
    }
    // Closes this packet before the next one's frame goes.
    if (m_afterAck) SendSync();
    return Result::Acknowledged;
}

}  // namespace qxr
