#pragma once
// The product answers every intact data packet frame once, always with the same reply code, so a
// reply names no packet. The ledger counts the data frames sent whose reply has not come and judges
// each reply that arrives: it can only acknowledge the packet in flight when no earlier packet's
// send is still owed a reply, and never before the frame has had its line time to reach the
// product. It lives as long as the link, across packets: a reply held up on the line may arrive long
// after its wait ran out. A new link starts it afresh: the product answers in the order the frames
// came, so once the link's replies are in, no earlier reply can come.
#include <cstdint>

namespace qxr {

// A product behind a UART has a frame only after its last character crossed the line at the port's
// rate (10 bits a character). A reply that arrives sooner than this share of that time after the
// frame was handed to the port answers an earlier send. Nine tenths leave room for a product whose
// clock runs a few percent fast and for the tick's own rounding.
constexpr uint32_t kEarliestReplyTenthsOfLineTime = 9;

// Line time of `characters` at `baud`, 10 bits a character, rounded up; 0 when baud is 0.
uint32_t FrameLineTimeMs(uint64_t characters, uint32_t baud);

class DataReplyLedger {
  public:
    enum class Verdict {
        ForThisPacket,  // acknowledges the packet in flight
        Spent,          // paid for a reply an earlier send is owed: it cannot be told from that one
        Surplus,        // more replies than sends, or one too soon for any send: out of step
    };

    // The link's replies came: nothing sent before can answer after them. Every data frame follows
    // a link, so this is the one place the count starts afresh, a port opened again included.
    void Forget();
    // On (the default): a reply sooner than its frame's line time allows is not the last send's.
    // Off for a product whose port ignores the rate (a pseudo-terminal, a USB device class port).
    void SetLineTimeRule(bool on) { m_lineTimeRule = on; }
    bool LineTimeRule() const { return m_lineTimeRule; }

    // A new packet is about to go: the replies owed now are owed by earlier packets' sends.
    void BeginPacket();
    // A frame of the packet in flight reached the port at `tick`, needing `lineMs` on the line.
    void Sent(uint32_t tick, uint32_t lineMs);
    // The packet in flight was acknowledged, or the run left it: later replies answer earlier sends.
    void EndPacket() { m_inFlight = false; }
    // A data acknowledgement arrived at `tick`.
    Verdict ReplyArrived(uint32_t tick);
    // A refusal answers one send too; it says nothing about which.
    void RefusalArrived();

    uint32_t Owed() const { return m_owed; }
    // Replies owed by earlier packets' sends while a packet is in flight.
    uint32_t OwedByEarlierPackets() const { return m_owedByEarlier; }
    // Replies spent since the packet in flight was last sent that could have been its own answer:
    // only another send tells.
    uint32_t SpentSinceSend() const { return m_spentSinceSend; }
    // Replies that arrived during the packet in flight and were taken for earlier sends' answers.
    uint32_t SpentDuringPacket() const { return m_spentDuringPacket; }
    // Replies that fitted no send since the count was cleared.
    uint32_t Surpluses() const { return m_surpluses; }
    void ClearSurpluses() { m_surpluses = 0; }

  private:
    bool m_lineTimeRule = true;
    bool m_inFlight = false;
    uint32_t m_owed = 0;
    uint32_t m_owedByEarlier = 0;
    uint32_t m_sendsOfPacket = 0;
    uint32_t m_spentSinceSend = 0;
    uint32_t m_spentDuringPacket = 0;
    uint32_t m_surpluses = 0;
    uint32_t m_lastSendTick = 0;
    uint32_t m_lastLineMs = 0;
};

}  // namespace qxr
