#pragma once
// Knowing which data frame an acknowledgement answers, instead of counting. The product answers the
// frames it takes whole in the order they came, one reply each, and nothing to a frame that never
// arrived whole. So a command whose reply code nothing else uses (a sync: read encryption flag and
// read version, alternating) is a point in the reply stream: once its reply is in, every reply to a
// frame sent before it has arrived or never will.
//
// An acknowledgement therefore answers one of the data frames sent after the last sync whose reply
// came, and sent before it arrived. When all of those frames carry the same packet, it proves that
// packet is in the product; when they carry more than one packet, it proves nothing; when there are
// none, it answers no send at all and the exchange is out of step. A sync's reply that meets frames
// sent before it with no acknowledgement proves those sends unanswered, and only such sends count
// as failed attempts.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>

namespace qxr {

class SyncedReplies {
  public:
    enum class AckVerdict {
        Proves,     // every candidate frame carries one packet: it is in the product
        Ambiguous,  // the candidates carry more than one packet: nothing is proved
        Surplus,    // no data frame can have been answered by it: out of step
    };

    // What became of one packet's sends so far: sends a sync closed without an answer that could be
    // theirs (`unanswered`), and sends closed after an answer that could have been theirs or an
    // other packet's (`ambiguous`).
    struct SendsClosed {
        uint32_t unanswered = 0;
        uint32_t ambiguous = 0;
    };

    // A new exchange of syncs begins (after a link): nothing is outstanding, nothing is proved.
    void Start();
    // The transfer no longer relies on syncs (it ended, or it counts replies instead).
    void Stop();
    bool Active() const { return m_active; }

    // The command of the next sync: read encryption flag and read version in turn, so a late copy
    // of one sync's reply can never close the next.
    uint8_t NextSyncCommand() const;

    // A data frame carrying `packet` went to the port at `tick`, needing `lineMs` to cross the line;
    // returns its number in the stream.
    uint64_t DataSent(int packet, uint32_t tick, uint32_t lineMs);
    // A sync with `command` (NextSyncCommand) went to the port; returns its number in the stream.
    uint64_t SyncSent(uint8_t command, uint32_t tick);

    // Whether `replyCode` is the reply of a sync still outstanding: only then is it a sync's.
    bool AwaitsSyncReply(uint8_t replyCode) const;
    // A sync's reply arrived: closes every frame up to the earliest outstanding sync it can answer.
    // False when no outstanding sync takes that code (a late copy): nothing changes.
    bool SyncReplyArrived(uint8_t replyCode, uint32_t tick);
    // A data acknowledgement arrived.
    AckVerdict AckArrived(uint32_t tick);
    // A refusal arrived: the packet of the oldest data frame still outstanding, which it answers
    // (0 when none is).
    int RefusalArrived();

    // Packets up to `packet` are in the product (a transfer that counted replies until now): replies
    // still owed to their frames, registered with DataSent, prove nothing new.
    void AssumeProvenThrough(int packet) { m_provenThrough = packet; }
    bool Proven(int packet) const { return packet <= m_provenThrough || m_proven.count(packet) > 0; }
    // Every frame up to and including stream number `sequence` is closed.
    bool Closed(uint64_t sequence) const { return sequence <= m_closedThrough; }
    SendsClosed ClosedSends(int packet) const;
    // Sends left outstanding when the packet is done with; earlier packets are proved by then.
    void PacketDone(int packet);

    // Syncs sent, and syncs passed over by a later sync's reply (lost, or never taken).
    uint32_t SyncsSent() const { return m_syncsSent; }
    uint32_t SyncsSkipped() const { return m_syncsSkipped; }
    // The slowest time, beyond the frame's own line time, from a packet's last send to the
    // acknowledgement that proved it, in this exchange: how long the product takes.
    uint32_t SlowestAckMs() const { return m_slowestAckMs; }
    bool AckTimed() const { return m_ackTimed; }
    uint32_t Surpluses() const { return m_surpluses; }
    // Acknowledgements that proved nothing, candidates of more than one packet.
    uint32_t AmbiguousAcks() const { return m_ambiguousAcks; }
    // Data frames outstanding: sent, and not closed by a sync's reply.
    uint32_t OutstandingDataFrames() const;
    // Replies taken for syncs of `command` so far: one that came after a sync went may have been its.
    uint32_t SyncRepliesOf(uint8_t command) const { return command == m_firstCode ? m_repliesOfFirst : m_repliesOfSecond; }

  private:
    struct Frame {
        uint64_t sequence = 0;
        bool sync = false;
        uint8_t command = 0;  // a sync's
        int packet = 0;       // a data frame's
        uint32_t tick = 0;
        uint32_t lineMs = 0;
        bool maybeAnswered = false;  // an ambiguous acknowledgement may have been its
    };

    bool m_active = false;
    uint64_t m_nextSequence = 1;
    uint64_t m_closedThrough = 0;
    uint32_t m_syncsSent = 0;
    uint32_t m_syncsSkipped = 0;
    uint32_t m_surpluses = 0;
    uint32_t m_ambiguousAcks = 0;
    uint32_t m_slowestAckMs = 0;
    bool m_ackTimed = false;
    static constexpr uint8_t m_firstCode = 0x85;  // read encryption flag
    uint32_t m_repliesOfFirst = 0;
    uint32_t m_repliesOfSecond = 0;
    int m_provenThrough = 0;
    std::deque<Frame> m_outstanding;
    std::set<int> m_proven;
    std::map<int, SendsClosed> m_closed;
};

}  // namespace qxr
