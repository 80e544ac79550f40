#pragma once
// The serial port as the rest of the program sees it: an address, a baud rate, open/close, a
// fire-and-forget write and a receive callback that delivers received bytes on the UI thread,
// a whole frame the moment it is complete and anything else when the line goes quiet.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/PortAddress.h"

namespace qxr {

// Where the first whole frame lies in the bytes given: its offset and length, or length 0 when
// there is none (yet). The port is given this rule; it knows nothing of the frame format itself.
struct ReceiveCut {
    size_t offset = 0;
    size_t length = 0;
};
using FrameBoundary = std::function<ReceiveCut(const uint8_t* data, size_t length)>;

// Received bytes waiting to be handed on, and the rule that cuts them into receive events: a whole
// frame goes on at once, as its own event, and so do the bytes in front of it; bytes that are no
// whole frame (a module answer, the test answer, stray bytes after a frame, a frame still
// arriving) wait for the line to go quiet or for a full chunk. Frames that come together leave one
// by one, in order, so a handler that was busy for a while loses none of them, and stray bytes
// never spoil the frame that follows them.
class ReceiveCutter {
  public:
    static constexpr size_t kMaxChunkBytes = 2048;
    using Deliver = std::function<void(const uint8_t* data, uint16_t length)>;

    explicit ReceiveCutter(Deliver deliver) : m_deliver(std::move(deliver)) {}

    void SetBoundary(FrameBoundary boundary) { m_boundary = std::move(boundary); }

    // Bytes came off the line: every whole frame at the start and every full chunk goes on now.
    void Arrived(const uint8_t* data, size_t length) {
        Append(data, length);
        HandOnDue();
    }
    // The same in two steps, for a port that must not hand on where it reads.
    void Append(const uint8_t* data, size_t length) {
        m_waiting.append(reinterpret_cast<const char*>(data), length);
    }
    void HandOnDue() {
        for (size_t cut = DueNow(); cut > 0; cut = DueNow()) HandOn(cut);
    }

    // The line has been quiet: everything waiting goes on, in chunks of at most 2048 bytes.
    void LineQuiet() {
        while (!m_waiting.empty()) {
            const size_t cut = NextCut();
            HandOn(cut > 0 ? cut : std::min(m_waiting.size(), kMaxChunkBytes));
        }
    }

    bool Waiting() const { return !m_waiting.empty(); }
    // The bytes belonged to a line that is closed now.
    void Clear() { m_waiting.clear(); }

  private:
    // The bytes to hand on now as one event: those in front of a whole frame, or the frame itself;
    // 0 when no whole frame waits.
    size_t NextCut() const {
        if (!m_boundary || m_waiting.empty()) return 0;
        const ReceiveCut cut = m_boundary(reinterpret_cast<const uint8_t*>(m_waiting.data()), m_waiting.size());
        // A frame longer than a chunk is no frame this port hands on whole; it keeps the old rule.
        if (cut.length == 0 || cut.length > kMaxChunkBytes || cut.offset + cut.length > m_waiting.size())
            return 0;
        return cut.offset > 0 ? std::min(cut.offset, kMaxChunkBytes) : cut.length;
    }

    size_t DueNow() const {
        const size_t cut = NextCut();
        if (cut > 0) return cut;
        return m_waiting.size() >= kMaxChunkBytes ? kMaxChunkBytes : 0;
    }

    void HandOn(size_t count) {
        // The bytes leave the queue before the handler runs: it may serve events, and a nested
        // delivery must start after what was handed out here.
        const std::string chunk = m_waiting.substr(0, count);
        m_waiting.erase(0, count);
        m_deliver(reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<uint16_t>(chunk.size()));
    }

    Deliver m_deliver;
    FrameBoundary m_boundary;
    std::string m_waiting;
};

class Comm {
  public:
    // Called on the UI thread, once per receive event (1 to 2048 bytes, in order).
    using ReceiveHandler = std::function<void(const uint8_t* data, uint16_t length)>;
    // Called on the UI thread, once, when the device goes away while the port is open; the port is
    // closed by then. `reason` names the port, its device and what the system reported.
    using PortLostHandler = std::function<void(const std::string& reason)>;

    virtual ~Comm() = default;

    // The port's name and the device it opens; takes effect at the next StartComm.
    void SetAddress(PortAddress address) { m_address = std::move(address); }
    const PortAddress& Address() const { return m_address; }
    // Stored; applied at once when the port is open, and used by every later StartComm.
    virtual void SetBaudRate(uint32_t baud) = 0;
    virtual uint32_t BaudRate() const = 0;
    // Opens the address's device; throws AppError with the user's text on failure and leaves the port
    // closed. The text's first line is the user's message, the second the cause.
    virtual void StartComm() = 0;
    // Closes the device; does nothing when it is closed.
    virtual void StopComm() = 0;
    virtual bool IsOpen() const = 0;
    // Queues the bytes for sending and returns at once; false (nothing sent) when closed or length is 0.
    virtual bool WriteCommData(const uint8_t* data, uint16_t length) = 0;
    // Waits, at most `maxWaitMs`, until every byte written so far has left the port, so a rate
    // change that follows cannot catch the end of a frame. True when they have; false on time-out
    // or when the port is closed. A port that sends each write at once has nothing to wait for.
    virtual bool DrainOutput(uint32_t maxWaitMs) {
        (void)maxWaitMs;
        return IsOpen();
    }
    // Drops every byte written that has not left yet, a write in progress too, so a stopped run's
    // last frame does not hold the close for its line time (over 2 s for a packet at 9600 baud,
    // where the driver sends at the line's pace). The product gets a cut frame, which it refuses;
    // reading goes on.
    virtual void DiscardOutput() {}

    void SetReceiveHandler(ReceiveHandler handler) { m_onReceive = std::move(handler); }
    // Where received frames end; without one every event waits for the line to go quiet. A port
    // that hands on each of the peer's writes as it comes has no use for it.
    virtual void SetFrameBoundary(FrameBoundary boundary) { (void)boundary; }
    void SetPortLostHandler(PortLostHandler handler) { m_onPortLost = std::move(handler); }

  protected:
    void DeliverChunk(const uint8_t* data, uint16_t length) {
        if (m_onReceive) m_onReceive(data, length);
    }
    void ReportPortLost(const std::string& reason) {
        if (m_onPortLost) m_onPortLost(reason);
    }

  private:
    PortAddress m_address{"COM1", ""};
    ReceiveHandler m_onReceive;
    PortLostHandler m_onPortLost;
};

}  // namespace qxr
