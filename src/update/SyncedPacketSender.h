#pragma once
// Sends data packets with a sync after each, so that every packet is closed: the product answers in
// order, and a sync's reply code is used by nothing else, so once it is in, every earlier reply has
// come or never will (protocol/SyncedReplies.h judges each one). A packet is acknowledged only by an
// acknowledgement that no other packet's frame can have earned, and goes again only when a sync
// proved its send unanswered (or no sync could be answered at all).
//
// Where the sync goes: right behind the data frame, so its 18 characters cross while the
// acknowledgement comes back and its reply crosses while the next data frame goes (no line time is
// lost); a product that loses syncs sent so soon (busy writing its flash) gets them after each
// acknowledgement instead, ahead of the next data frame.
//
// One sync is awaited at a time: a sync asked for while another waits for its reply goes when that
// reply comes, or when its wait is over. Two syncs awaited with the same code could otherwise leave
// every later reply taken for the earlier one's.
#include <atomic>
#include <cstdint>

#include "protocol/EngineEvents.h"
#include "protocol/LinkContext.h"

namespace qxr {

// How long a sync's reply is awaited; one that has not come by then changes nothing.
constexpr uint32_t kSyncReplyWaitMs = 1000;
// Early sync: a data frame not acknowledged within its line time plus this many times the slowest
// acknowledgement seen in the run, and at least kEarlySyncFloorMs, is asked after at once.
constexpr uint32_t kEarlySyncSlowestFactor = 3;
constexpr uint32_t kEarlySyncFloorMs = 100;
// Syncs sent after the link before a product is taken for one that does not answer them.
constexpr uint32_t kProbeAttempts = 3;
// Syncs right behind data frames that may be lost before they go after acknowledgements instead.
constexpr uint32_t kBehindSyncsLostBeforeAfterAck = 2;

class SyncedPacketSender {
  public:
    enum class Result { Acknowledged, NoAnswer, DeviceError, Cancelled, PortLost, OutOfStep };

    SyncedPacketSender(LinkContext& context, const std::atomic<bool>& cancel, const bool& portLost,
                       bool earlySync);

    // Once after the link, before the first data frame: true when the product answers a sync, and
    // the exchange of syncs then runs until Stop.
    bool Probe();
    // The same while replies are counted, between packets, with one sync: `owedFrames` replies are
    // still owed to frames of packets up to `lastPacket`, all of them in the product.
    bool Probe(int lastPacket, uint32_t owedFrames);
    // Sends packet `packet` until it is acknowledged or has failed; `outcome` gathers attempts,
    // retries and unanswered sends, and the cause of a failure in `detail`.
    Result Send(const uint8_t* info, int16_t lenid, int packet, Outcome& outcome);
    // The packets are done: the ledger stops judging replies.
    void Stop();


  private:
    enum class Decided { No, Acknowledged, Closed, Refused, OutOfStep, Aborted };

    bool ProbeWith(uint32_t attempts);

    uint64_t SendSync();
    // A sync now, or as soon as the one awaited is answered or given up; its reply is awaited for
    // `lifeMs` before another may go.
    void RequestSync(uint32_t lifeMs = kSyncReplyWaitMs, bool behindData = false);
    uint32_t AwaitedSyncLeftMs() const;
    // Sends the sync asked for, when no other is awaited any more.
    void SendRequestedSync();
    // The sync awaited still has time for its reply.
    bool SyncAwaited() const;
    // How long to wait for the reply of the sync just asked for, from now.
    uint32_t SyncReplyWaitMs() const;
    // Waits up to `timeoutMs` for the packet's fate or for frame `sequence` to be closed.
    Decided WaitFor(int packet, uint64_t sequence, uint32_t timeoutMs);
    Decided Now(int packet, uint64_t sequence) const;
    uint32_t EarlySyncAfterMs(uint32_t lineMs) const;

    LinkContext& m_ctx;
    const std::atomic<bool>& m_cancel;
    const bool& m_portLost;
    bool m_earlySync;
    bool m_afterAck = false;
    bool m_syncRequested = false;
    uint32_t m_requestedLifeMs = kSyncReplyWaitMs;
    bool m_requestedBehind = false;
    bool m_awaitedBehind = false;
    uint32_t m_behindSyncsLost = 0;
    // The one sync whose reply is awaited: its number in the stream, when it went, for how long.
    uint64_t m_awaitedSync = 0;
    uint32_t m_awaitedSyncSent = 0;
    uint32_t m_awaitedSyncLifeMs = kSyncReplyWaitMs;
    uint8_t m_awaitedCommand = 0;
    uint32_t m_awaitedRepliesBefore = 0;
};

}  // namespace qxr
