#include "protocol/DataReplyLedger.h"

namespace qxr {

uint32_t FrameLineTimeMs(uint64_t characters, uint32_t baud) {
    constexpr uint64_t kBitsPerCharacter = 10;  // start bit, 8 data bits, stop bit
    if (baud == 0) return 0;
    return static_cast<uint32_t>((characters * kBitsPerCharacter * 1000 + baud - 1) / baud);
}

void DataReplyLedger::Forget() {
    const bool rule = m_lineTimeRule;
    *this = DataReplyLedger{};
    m_lineTimeRule = rule;
}

void DataReplyLedger::BeginPacket() {
    m_inFlight = true;
    m_owedByEarlier = m_owed;
    m_sendsOfPacket = 0;
    m_spentSinceSend = 0;
    m_spentDuringPacket = 0;
}

void DataReplyLedger::Sent(uint32_t tick, uint32_t lineMs) {
    ++m_owed;
    ++m_sendsOfPacket;
    m_spentSinceSend = 0;
    m_lastSendTick = tick;
    m_lastLineMs = lineMs;
}

DataReplyLedger::Verdict DataReplyLedger::ReplyArrived(uint32_t tick) {
    if (m_owed == 0) {
        ++m_surpluses;
        return Verdict::Surplus;
    }
    if (!m_inFlight) {
        --m_owed;
        return Verdict::Spent;
    }
    // One that comes before the last send can have reached the product answers an earlier send.
    const uint32_t sinceSend = tick - m_lastSendTick;
    const bool tooSoon = m_lineTimeRule && m_sendsOfPacket > 0 &&
                         uint64_t{sinceSend} * 10 < uint64_t{m_lastLineMs} * kEarliestReplyTenthsOfLineTime;
    if (m_owedByEarlier > 0) {
        // It pays a reply an earlier packet's send is owed. When it could also be the last send's
        // own answer, nothing tells which, and the packet goes again.
        --m_owedByEarlier;
        --m_owed;
        ++m_spentDuringPacket;
        if (!tooSoon) ++m_spentSinceSend;
        return Verdict::Spent;
    }
    // Every reply owed now is owed by this packet's sends: it acknowledges the packet, unless it
    // came too soon for the last send and no earlier send of the packet is owed.
    if (tooSoon && m_owed < 2) {
        ++m_surpluses;
        return Verdict::Surplus;
    }
    --m_owed;
    m_inFlight = false;
    return Verdict::ForThisPacket;
}

void DataReplyLedger::RefusalArrived() {
    if (m_owed == 0) return;
    --m_owed;
    // Replies come back in the order the frames went, so the oldest owed one is answered.
    if (m_inFlight && m_owedByEarlier > 0) --m_owedByEarlier;
}

}  // namespace qxr
