#pragma once
// Sending one command frame and waiting, with the window still served, for its acknowledgement.
#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/Comm.h"
#include "platform/EventLoop.h"
#include "protocol/FrameCodec.h"
#include "protocol/LinkState.h"

namespace qxr {

constexpr uint32_t kLinkAckTimeoutMs = 1000;
constexpr uint32_t kPacketAckTimeoutMs = 5000;
// After a command sent more than once is acknowledged, how long beyond the line time of its last
// send an answer to that send may still come.
constexpr uint32_t kLateReplyMarginMs = 300;

class CommandExchange {
  public:
    CommandExchange(LinkState& state, Comm& com, EventLoop& loop);

    // Records `code` as awaited, builds the frame in the transmit buffer and writes it, after the
    // command pause. Returns whether the port took the bytes.
    bool SendCommand(uint8_t code, int16_t lenid, const uint8_t* info);
    // Writes a command frame, after the command pause, leaving what is awaited as it is: for frames
    // whose replies a ledger judges by their order (data packets and syncs), where a new send must
    // not clear a verdict already reached. Returns whether the port took the bytes.
    bool SendFrame(uint8_t code, int16_t lenid, const uint8_t* info);
    // A device that needs time between commands gets this long, the window served, before each
    // command frame; 0 (the default) sends at once.
    void SetCommandPause(uint32_t ms) { m_commandPauseMs = ms; }
    uint32_t CommandPause() const { return m_commandPauseMs; }
    // True when the acknowledgement of PendingCommand came (both codes are then cleared); false on
    // time-out or when the device answered with an error reply meanwhile.
    bool WaitForAck(uint32_t timeoutMs);
    // Returns after `ms` milliseconds, the window served meanwhile.
    void PumpDelay(uint32_t ms);
    // With nothing awaited, waits until the last command sent has had time to cross the line at the
    // port's rate and be answered, plus kLateReplyMarginMs, or until `settled` holds. Answers that
    // arrive meanwhile meet no command in flight, so none of them can pass for the next command's.
    void LetLateRepliesPass(const std::function<bool()>& settled);
    // The common wait: the time test comes first (a time-out of 0 fails at once), and `done` is
    // asked after every pass of event serving, before the clock is read again.
    bool WaitUntil(uint32_t timeoutMs, const std::function<bool()>& done);
    // Raw messages (the test message, module frames) are built in the same buffer.
    bool WriteRaw(const uint8_t* bytes, size_t length);

    // Asked after every pass of event serving: true ends the wait at once, as a failure (a
    // cancelled run, a lost port).
    void SetAbortCondition(std::function<bool()> abort) { m_abort = std::move(abort); }
    // The abort condition holds now: a wait that failed ended for it, not for want of an answer.
    bool Aborted() const { return m_abort && m_abort(); }
    // Told of every byte written, for a trace.
    void SetWriteTap(std::function<void(const uint8_t*, size_t)> tap) { m_writeTap = std::move(tap); }

    const std::array<char, kTransmitBufferSize>& TransmitBuffer() const { return m_transmit; }
    // When the last command frame was handed to the port, and its line time at the port's rate.
    uint32_t LastSendTick() const { return m_lastSendTick; }
    uint32_t LastSendLineMs() const;
    EventLoop& Loop() { return m_loop; }
    Comm& Port() { return m_com; }

  private:
    LinkState& m_state;
    Comm& m_com;
    EventLoop& m_loop;
    bool Write(size_t length);
    bool EncodeAndWrite(uint8_t code, int16_t lenid, const uint8_t* info);

    std::array<char, kTransmitBufferSize> m_transmit{};
    std::function<bool()> m_abort;
    std::function<void(const uint8_t*, size_t)> m_writeTap;
    uint32_t m_commandPauseMs = 0;
    uint32_t m_lastSendTick = 0;
    size_t m_lastSendLength = 0;
};

}  // namespace qxr
