#include "protocol/CommandExchange.h"

#include <algorithm>
#include <cstring>

namespace qxr {

CommandExchange::CommandExchange(LinkState& state, Comm& com, EventLoop& loop)
    : m_state(state), m_com(com), m_loop(loop) {}

bool CommandExchange::SendCommand(uint8_t code, int16_t lenid, const uint8_t* info) {
    // Before the new command is recorded: a late reply that arrives meanwhile meets the old state.
    PumpDelay(m_commandPauseMs);
    m_state.PendingCommand = code;
    // An acknowledgement that came before this command was sent cannot be its own.
    m_state.AckedCommand = 0;
    m_state.DeviceErrorReply = false;
    return EncodeAndWrite(code, lenid, info);
}

bool CommandExchange::SendFrame(uint8_t code, int16_t lenid, const uint8_t* info) {
    PumpDelay(m_commandPauseMs);
    return EncodeAndWrite(code, lenid, info);
}

bool CommandExchange::EncodeAndWrite(uint8_t code, int16_t lenid, const uint8_t* info) {
    CommandFrame frame;
    frame.CID2 = code;
    frame.LENID = lenid;
    if (info && lenid > 0) {
        const size_t bytes = std::min(static_cast<size_t>(lenid / 2), kInfoCapacity);
        std::memcpy(frame.INFO.data(), info, bytes);
    }
    const size_t length = EncodeFrame(frame, m_transmit);
    if (length == 0) return false;
    m_lastSendTick = m_loop.TickMs();
    m_lastSendLength = length;
    return Write(length);
}

uint32_t CommandExchange::LastSendLineMs() const { return FrameLineTimeMs(m_lastSendLength, m_com.BaudRate()); }

void CommandExchange::LetLateRepliesPass(const std::function<bool()>& settled) {
    constexpr size_t kReplyCharacters = 18;  // an acknowledgement carries no INFO
    const uint64_t lineMs = FrameLineTimeMs(m_lastSendLength + kReplyCharacters, std::max<uint32_t>(m_com.BaudRate(), 1));
    const uint64_t dueMs = lineMs + kLateReplyMarginMs;
    m_state.PendingCommand = 0;
    m_state.AckedCommand = 0;
    const uint32_t sinceSend = m_loop.TickMs() - m_lastSendTick;
    if (sinceSend < dueMs && !settled()) WaitUntil(static_cast<uint32_t>(dueMs - sinceSend), settled);
    m_state.AckedCommand = 0;
}

bool CommandExchange::Write(size_t length) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_transmit.data());
    if (m_writeTap) m_writeTap(bytes, length);
    return m_com.WriteCommData(bytes, static_cast<uint16_t>(length));
}

bool CommandExchange::WaitUntil(uint32_t timeoutMs, const std::function<bool()>& done) {
    const uint32_t t0 = m_loop.TickMs();
    // The first pass only serves what is pending, so a condition that already holds is seen at
    // once; later passes sleep until an event or the deadline, since nothing changes without one.
    bool firstPass = true;
    for (;;) {
        const uint32_t elapsed = m_loop.TickMs() - t0;
        if (elapsed >= timeoutMs) return false;
        m_loop.ServeEvents(firstPass ? 0 : timeoutMs - elapsed);
        firstPass = false;
        if (done()) return true;
        if (m_abort && m_abort()) return false;
    }
}

bool CommandExchange::WaitForAck(uint32_t timeoutMs) {
    bool acknowledged = false;
    WaitUntil(timeoutMs, [&] {
        // An error reply resets both codes to 0, which would otherwise read as a match.
        if (m_state.DeviceErrorReply) return true;
        if (m_state.AckedCommand == m_state.PendingCommand) {
            m_state.AckedCommand = 0;
            m_state.PendingCommand = 0;
            acknowledged = true;
            return true;
        }
        return false;
    });
    return acknowledged;
}

void CommandExchange::PumpDelay(uint32_t ms) {
    const uint32_t t0 = m_loop.TickMs();
    for (;;) {
        const uint32_t elapsed = m_loop.TickMs() - t0;
        if (elapsed >= ms) return;
        m_loop.ServeEvents(ms - elapsed);
        if (m_abort && m_abort()) return;
    }
}

bool CommandExchange::WriteRaw(const uint8_t* bytes, size_t length) {
    if (length > m_transmit.size()) return false;
    std::memcpy(m_transmit.data(), bytes, length);
    return Write(length);
}

}  // namespace qxr
