#include "protocol/SyncedReplies.h"

#include <algorithm>

#include "protocol/FrameCodec.h"

namespace qxr {
namespace {

uint8_t ReplyCodeOf(uint8_t syncCommand) {
    return syncCommand == cmd::kReadEncryption ? reply::kReadEncryption : reply::kReadVersion;
}

}  // namespace

void SyncedReplies::Start() {
    *this = SyncedReplies{};
    m_active = true;
}

void SyncedReplies::Stop() {
    m_active = false;
    m_outstanding.clear();
}

uint8_t SyncedReplies::NextSyncCommand() const {
    const uint8_t turn = m_syncsSent % 2 == 0 ? cmd::kReadEncryption : cmd::kReadVersion;
    const uint8_t other = turn == cmd::kReadEncryption ? cmd::kReadVersion : cmd::kReadEncryption;
    // A reply is taken for the earliest sync outstanding with its code. With a sync of each code
    // lost and still outstanding, the code whose earliest is the later one lets the reply close
    // the most: the other would close only up to a sync long lost, on and on.
    const auto earliest = [this](uint8_t command) -> std::optional<uint64_t> {
        for (const Frame& frame : m_outstanding)
            if (frame.sync && frame.command == command) return frame.sequence;
        return std::nullopt;
    };
    const std::optional<uint64_t> turnAt = earliest(turn);
    if (!turnAt) return turn;
    const std::optional<uint64_t> otherAt = earliest(other);
    if (!otherAt || *otherAt > *turnAt) return other;
    return turn;
}

uint64_t SyncedReplies::DataSent(int packet, uint32_t tick, uint32_t lineMs) {
    const uint64_t sequence = m_nextSequence++;
    m_outstanding.push_back(Frame{sequence, false, 0, packet, tick, lineMs, false});
    return sequence;
}

uint64_t SyncedReplies::SyncSent(uint8_t command, uint32_t tick) {
    const uint64_t sequence = m_nextSequence++;
    ++m_syncsSent;
    m_outstanding.push_back(Frame{sequence, true, command, 0, tick, 0, false});
    return sequence;
}

bool SyncedReplies::AwaitsSyncReply(uint8_t replyCode) const {
    return m_active && std::any_of(m_outstanding.begin(), m_outstanding.end(), [&](const Frame& frame) {
               return frame.sync && ReplyCodeOf(frame.command) == replyCode;
           });
}

bool SyncedReplies::SyncReplyArrived(uint8_t replyCode, uint32_t /*tick*/) {
    // The earliest sync that can have sent it: taking a later one would close frames whose replies
    // may still come.
    const auto sync = std::find_if(m_outstanding.begin(), m_outstanding.end(), [&](const Frame& frame) {
        return frame.sync && ReplyCodeOf(frame.command) == replyCode;
    });
    if (!m_active || sync == m_outstanding.end()) return false;
    ++(sync->command == m_firstCode ? m_repliesOfFirst : m_repliesOfSecond);
    const uint64_t through = sync->sequence;
    while (!m_outstanding.empty() && m_outstanding.front().sequence <= through) {
        const Frame frame = m_outstanding.front();
        m_outstanding.pop_front();
        if (frame.sync) {
            if (frame.sequence != through) ++m_syncsSkipped;
            continue;
        }
        if (Proven(frame.packet)) continue;
        SendsClosed& closed = m_closed[frame.packet];
        ++(frame.maybeAnswered ? closed.ambiguous : closed.unanswered);
    }
    m_closedThrough = through;
    return true;
}

SyncedReplies::AckVerdict SyncedReplies::AckArrived(uint32_t tick) {
    int packet = 0;
    bool several = false;
    for (const Frame& frame : m_outstanding) {
        if (frame.sync) continue;
        if (packet == 0) packet = frame.packet;
        several = several || frame.packet != packet;
    }
    if (packet == 0) {
        ++m_surpluses;
        return AckVerdict::Surplus;
    }
    if (several) {
        ++m_ambiguousAcks;
        for (Frame& frame : m_outstanding) frame.maybeAnswered = frame.maybeAnswered || !frame.sync;
        return AckVerdict::Ambiguous;
    }
    if (!Proven(packet)) {
        m_proven.insert(packet);
        // From the packet's last send: the time a send of it took to be answered, at most.
        const Frame* last = nullptr;
        for (const Frame& frame : m_outstanding)
            if (!frame.sync) last = &frame;
        const uint32_t took = tick - last->tick;
        m_slowestAckMs = std::max(m_slowestAckMs, took > last->lineMs ? took - last->lineMs : 0);
        m_ackTimed = true;
    }
    return AckVerdict::Proves;
}

int SyncedReplies::RefusalArrived() {
    for (const Frame& frame : m_outstanding)
        if (!frame.sync) return frame.packet;
    return 0;
}

SyncedReplies::SendsClosed SyncedReplies::ClosedSends(int packet) const {
    const auto found = m_closed.find(packet);
    return found == m_closed.end() ? SendsClosed{} : found->second;
}

void SyncedReplies::PacketDone(int packet) {
    m_closed.erase(packet);
    // Packets go in order and each is proved before the next: one number keeps them all.
    if (Proven(packet)) {
        m_provenThrough = std::max(m_provenThrough, packet);
        m_proven.erase(m_proven.begin(), m_proven.upper_bound(packet));
    }
}

uint32_t SyncedReplies::OutstandingDataFrames() const {
    return static_cast<uint32_t>(
        std::count_if(m_outstanding.begin(), m_outstanding.end(), [](const Frame& frame) { return !frame.sync; }));
}

}  // namespace qxr
