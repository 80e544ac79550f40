#include "platform/SerialPortComm.h"

#include <asio/buffer.hpp>
#include <asio/write.hpp>
#include <algorithm>

#include "platform/AppError.h"

namespace qxr {
namespace {

// The user's texts for a failed opening.
const char* const kOpenFailed = "Error opening serial port";
const char* const kNotCommHandle = "File handle is not a comm handle ";
constexpr int64_t kBitsPerByte = 10;  // start, 8 data, stop

}  // namespace

SerialPortComm::SerialPortComm(AsioEventLoop& loop)
    : m_loop(loop),
      m_line(loop.Context()),
      m_idleTimer(loop.Context()),
      m_cutter([this](const uint8_t* data, uint16_t length) { DeliverChunk(data, length); }) {}

SerialPortComm::~SerialPortComm() {
    StopComm();
    // Handlers of this port that Asio still holds find it gone.
    m_alive.reset();
}

std::string SerialPortComm::Cause(const PortAddress& address, const std::string& detail) {
    const std::string device = address.DeviceShown();
    // On Windows the name is the device; saying it twice helps nobody.
    if (device.empty() || device == address.name) return address.name + ": " + detail;
    return address.name + " (" + device + "): " + detail;
}

void SerialPortComm::StartComm() {
    StopComm();  // opening again takes up the current address
    const PortAddress address = Address();
    if (address.device.empty())
        throw AppError(std::string(kOpenFailed) + "\n" + Cause(address, "no device is known by this name"));
    try {
        m_line.Open(address.device, m_baud);
    } catch (const SerialLineError& error) {
        throw AppError(std::string(error.notSerial ? kNotCommHandle : kOpenFailed) + "\n" +
                       Cause(address, error.cause));
    }
    m_openAddress = address;
    ++m_opening;
    m_readAfterCancel = false;
    ReadMore();
}

void SerialPortComm::StopComm() {
    // Bytes already handed over leave before the line closes: the end command of an update is
    // written just before a front end may close the port. Bounded by the line time of what waits.
    if (m_line.IsOpen() && !m_outgoing.empty()) {
        int64_t waiting = 0;
        for (const auto& bytes : m_outgoing) waiting += static_cast<int64_t>(bytes.size());
        const auto lineTime = std::chrono::milliseconds(waiting * kBitsPerByte * 1000 / std::max<uint32_t>(m_baud, 1));
        FinishWrites(std::chrono::steady_clock::now() + std::min<std::chrono::milliseconds>(
                                                            lineTime + kCloseDrainSlack, kCloseDrainLimit));
    }
    ++m_opening;  // events of the line that closes now are dropped
    m_idleTimer.cancel();
    m_cutter.Clear();  // bytes still waiting belong to the closed line
    m_outgoing.clear();
    m_handOnQueued = false;
    m_line.Close();
}

void SerialPortComm::SetBaudRate(uint32_t baud) {
    m_baud = baud;
    // A rate the driver refuses leaves the line at its previous rate; the next opening reports it.
    if (m_line.IsOpen()) m_line.SetRate(baud);
}

bool SerialPortComm::WriteCommData(const uint8_t* data, uint16_t length) {
    if (!m_line.IsOpen() || length == 0 || data == nullptr) return false;
    // A copy: the caller refills its buffer at once.
    m_outgoing.emplace_back(data, data + length);
    if (m_outgoing.size() == 1) WriteNext();
    return true;
}

void SerialPortComm::WriteNext() {
    asio::async_write(m_line.Port(), asio::buffer(m_outgoing.front()),
                      [this, alive = std::weak_ptr<int>(m_alive), opening = m_opening, writes = m_writes](
                          const asio::error_code& error, size_t written) {
                          if (alive.expired() || opening != m_opening || writes != m_writes) return;
                          if (error) return OnLineError(error);
                          m_lastWriteBytes = written;
                          m_outgoing.pop_front();
                          if (!m_outgoing.empty()) WriteNext();
                      });
}

void SerialPortComm::DiscardOutput() {
    if (!m_line.IsOpen()) return;
    ++m_writes;
    m_outgoing.clear();
    // The system's queue first, then the write in progress: a cancel ends every operation on the
    // line, the read too, which starts again at once.
    m_line.DropUnsent();
    m_readAfterCancel = true;
    asio::error_code ignored;
    m_line.Port().cancel(ignored);
}

bool SerialPortComm::FinishWrites(std::chrono::steady_clock::time_point deadline) {
    return m_loop.RunHandlersUntil([this] { return m_outgoing.empty() || !m_line.IsOpen(); }, deadline);
}

bool SerialPortComm::DrainOutput(uint32_t maxWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxWaitMs);
    // First out of our queue into the system, then out of the system onto the line.
    if (!FinishWrites(deadline) || !m_line.IsOpen()) return false;
    return m_line.WaitUntilSent(m_baud, m_lastWriteBytes, deadline);
}

void SerialPortComm::ReadMore() {
    m_line.Port().async_read_some(asio::buffer(m_readBuffer),
                                  [this, alive = std::weak_ptr<int>(m_alive), opening = m_opening](
                                      const asio::error_code& error, size_t count) {
                                      if (alive.expired() || opening != m_opening) return;
                                      if (error == asio::error::operation_aborted && m_readAfterCancel) {
                                          m_readAfterCancel = false;
                                          return ReadMore();
                                      }
                                      if (error) return OnLineError(error);
                                      OnReceived(count);
                                      ReadMore();
                                  });
}

void SerialPortComm::OnReceived(size_t count) {
    m_cutter.Append(m_readBuffer.data(), count);
    // The chunk rule's 100 ms count from the last byte; a whole frame does not wait for them.
    m_idleTimer.expires_after(kChunkIdle);
    m_idleTimer.async_wait([this, alive = std::weak_ptr<int>(m_alive)](const asio::error_code& error) {
        if (alive.expired() || error) return;
        QueueForThisOpening([this] { m_cutter.LineQuiet(); });
    });
    // A handler may wait inside its receive event for the next reply (a message box, the second
    // link), so bytes go on from the loop, as events of their own, never from inside the read.
    if (m_handOnQueued) return;
    m_handOnQueued = true;
    QueueForThisOpening([this] {
        m_handOnQueued = false;
        m_cutter.HandOnDue();
        if (!m_cutter.Waiting()) m_idleTimer.cancel();
    });
}

void SerialPortComm::OnLineError(const asio::error_code& error) {
    if (error == asio::error::operation_aborted) return;
    // The device went away (an adapter pulled out, the far side of a pseudo-terminal closed). The
    // port is closed from the loop, once, and the owner told, so it need not wait for its time-outs.
    const std::string reason = Cause(m_openAddress, "the device went away (" + SerialLine::ErrorText(error) + ")");
    QueueForThisOpening([this, reason] {
        StopComm();
        ReportPortLost(reason);
    });
}

void SerialPortComm::QueueForThisOpening(std::function<void()> event) {
    m_loop.Queue([this, alive = std::weak_ptr<int>(m_alive), opening = m_opening, event = std::move(event)] {
        if (!alive.expired() && opening == m_opening && m_line.IsOpen()) event();
    });
}

}  // namespace qxr
