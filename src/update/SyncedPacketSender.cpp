#include "update/SyncedPacketSender.h"

#include <algorithm>

#include "protocol/FrameCodec.h"
#include "update/PortEngine.h"

namespace qxr {
namespace {

// Sends beyond the four that count: a send whose acknowledgement could not be told from another
// packet's goes again without counting, but not without end.
constexpr uint32_t kMostSendsOfPacket = 2 * kPacketAttempts;
// WaitFor's sequence meaning "until every data frame is closed".
constexpr uint64_t kEveryDataFrame = UINT64_MAX;
// ... and "until any sync has been answered".
constexpr uint64_t kAnySyncReply = UINT64_MAX - 1;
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
    m_awaitedCommand = command;
    m_awaitedRepliesBefore = ledger.SyncRepliesOf(command);
    if (!m_ctx.exchange.SendFrame(command, 0, nullptr)) return 0;
    return ledger.SyncSent(command, m_ctx.exchange.LastSendTick());
}

bool SyncedPacketSender::SyncAwaited() const {
    const SyncedReplies& ledger = m_ctx.state.Synced;
    // A reply of its code since it went may have been its own, taken for an earlier lost sync's:
    // waiting on would learn nothing more.
    return m_awaitedSync > 0 && !ledger.Closed(m_awaitedSync) &&
           ledger.SyncRepliesOf(m_awaitedCommand) == m_awaitedRepliesBefore &&
           m_ctx.loop.TickMs() - m_awaitedSyncSent < m_awaitedSyncLifeMs;
}

uint32_t SyncedPacketSender::AwaitedSyncLeftMs() const {
    return SyncAwaited() ? m_awaitedSyncLifeMs - (m_ctx.loop.TickMs() - m_awaitedSyncSent) : 0;
}

uint32_t SyncedPacketSender::SyncReplyWaitMs() const {
    // A sync asked for while another is awaited goes when that one's wait is over.
    return kSyncReplyWaitMs + (m_syncRequested ? AwaitedSyncLeftMs() : 0);
}

void SyncedPacketSender::RequestSync(uint32_t lifeMs, bool behindData) {
    m_syncRequested = true;
    m_requestedLifeMs = lifeMs;
    m_requestedBehind = behindData;
    SendRequestedSync();
}

void SyncedPacketSender::SendRequestedSync() {
    if (!m_syncRequested || SyncAwaited()) return;
    m_syncRequested = false;
    // A sync right behind a data frame given up unanswered: the product may take nothing while it
    // writes its flash. Twice, and syncs go after the acknowledgements from then on.
    if (m_awaitedBehind && m_awaitedSync > 0 && !m_ctx.state.Synced.Closed(m_awaitedSync) &&
        ++m_behindSyncsLost >= kBehindSyncsLostBeforeAfterAck && !m_afterAck) {
        m_afterAck = true;
        m_ctx.observer.OnNote("syncs sent right behind a data frame are lost: each goes after the acknowledgement");
    }
    if (const uint64_t sync = SendSync()) {
        m_awaitedSync = sync;
        m_awaitedSyncSent = m_ctx.loop.TickMs();
        m_awaitedSyncLifeMs = m_requestedLifeMs;
        m_awaitedBehind = m_requestedBehind;
    }
}

SyncedPacketSender::Decided SyncedPacketSender::Now(int packet, uint64_t sequence) const {
    const LinkState& state = m_ctx.state;
    if (state.Synced.Surpluses() > 0) return Decided::OutOfStep;
    if (state.DeviceErrorReply) return Decided::Refused;
    if (packet > 0 && state.Synced.Proven(packet)) return Decided::Acknowledged;
    if (sequence == kAnySyncReply)
        return state.Synced.SyncRepliesOf(cmd::kReadEncryption) + state.Synced.SyncRepliesOf(cmd::kReadVersion) > 0
                   ? Decided::Closed
                   : Decided::No;
    if (sequence == kEveryDataFrame) return state.Synced.OutstandingDataFrames() == 0 ? Decided::Closed : Decided::No;
    if (sequence > 0 && state.Synced.Closed(sequence)) return Decided::Closed;
    return Decided::No;
}

SyncedPacketSender::Decided SyncedPacketSender::WaitFor(int packet, uint64_t sequence, uint32_t timeoutMs) {
    const uint32_t start = m_ctx.loop.TickMs();
    for (;;) {
        SendRequestedSync();
        const Decided decided = Now(packet, sequence);
        if (decided != Decided::No) return decided;
        if (m_cancel.load() || m_portLost) return Decided::Aborted;
        const uint32_t waited = m_ctx.loop.TickMs() - start;
        if (waited >= timeoutMs) return Decided::No;
        uint32_t slice = timeoutMs - waited;
        // A sync asked for goes when the awaited one is answered, or when its wait is over.
        if (m_syncRequested) slice = std::min(slice, AwaitedSyncLeftMs());
        m_ctx.exchange.WaitUntil(std::max<uint32_t>(slice, 1), [&] {
            return Now(packet, sequence) != Decided::No || (m_syncRequested && !SyncAwaited());
        });
    }
}

uint32_t SyncedPacketSender::EarlySyncAfterMs(uint32_t lineMs) const {
    const uint32_t slowest = m_ctx.state.Synced.SlowestAckMs();
    // Until this product has shown how long it takes, only the full wait is safe to assume.
    if (!m_earlySync || !m_ctx.state.Synced.AckTimed()) return kPacketAckTimeoutMs;
    const uint32_t margin = std::max(kEarlySyncFloorMs, kEarlySyncSlowestFactor * slowest);
    return std::min(kPacketAckTimeoutMs, lineMs + margin);
}

bool SyncedPacketSender::Probe() {
    m_ctx.state.Synced.Start();
    return ProbeWith(kProbeAttempts);
}

bool SyncedPacketSender::Probe(int lastPacket, uint32_t owedFrames) {
    SyncedReplies& ledger = m_ctx.state.Synced;
    ledger.Start();
    ledger.AssumeProvenThrough(lastPacket);
    for (uint32_t frame = 0; frame < owedFrames; ++frame) ledger.DataSent(lastPacket, m_ctx.loop.TickMs(), 0);
    return ProbeWith(1);
}

bool SyncedPacketSender::ProbeWith(uint32_t attempts) {
    LinkState& state = m_ctx.state;
    state.RefusedPacket = 0;
    // Awaited throughout the packets, so a refusal between sends is not passed over.
    state.PendingCommand = cmd::kDataPacket;
    // A frame the line loses must not decide how the whole run is judged: a few tries, each
    // with the other code, before the product is taken for one that does not answer.
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        m_syncRequested = false;
        m_awaitedSync = 0;
        RequestSync();
        const Decided decided = m_awaitedSync > 0 ? WaitFor(0, kAnySyncReply, kSyncReplyWaitMs) : Decided::No;
        if (decided == Decided::Closed) return true;
        if (decided != Decided::No) break;  // refused, cancelled, the port lost
    }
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
    const uint32_t ambiguousBefore = ledger.AmbiguousAcks();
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
            if (closed.ambiguous > 0 || ledger.AmbiguousAcks() > ambiguousBefore) {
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
        const uint32_t earlyMs = EarlySyncAfterMs(lineMs);
        // The sync right behind is given up when early sync would ask again.
        if (!m_afterAck) RequestSync(std::min(kSyncReplyWaitMs, earlyMs), true);

        Decided decided = WaitFor(packet, data, earlyMs);
        if (decided == Decided::No && earlyMs < kPacketAckTimeoutMs) {
            // Early sync: its reply tells at once whether the frame was answered. Without one, the
            // full wait goes on.
            RequestSync();
            decided = WaitFor(packet, data, SyncReplyWaitMs());
        }
        if (decided == Decided::No) {
            const uint32_t waited = exchange.Loop().TickMs() - sentAt;
            if (waited < kPacketAckTimeoutMs) decided = WaitFor(packet, data, kPacketAckTimeoutMs - waited);
        }
        if (decided == Decided::No) {
            RequestSync();
            decided = WaitFor(packet, data, SyncReplyWaitMs());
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
    if (m_afterAck) {
        // Closes this packet before the next one's frame goes, and waits for it: a sync sent while
        // a data frame crosses would reach a product busy with it.
        RequestSync();
        WaitFor(0, kEveryDataFrame, SyncReplyWaitMs());
    }
    return Result::Acknowledged;
}

}  // namespace qxr
