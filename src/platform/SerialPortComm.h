#pragma once
// The serial port on Asio, the same on every system (the system's part is SerialLine): the user's
// error texts and their causes, writes that leave in call order, received bytes cut the way the
// receive path expects them (a whole frame the moment it is complete; anything else after 100 ms
// without a byte or at 2048 bytes) and handed on from the loop, and a port that goes away reported
// at once.
#include <asio/steady_timer.hpp>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/AsioEventLoop.h"
#include "platform/Comm.h"
#include "platform/SerialLine.h"

namespace qxr {

constexpr auto kChunkIdle = std::chrono::milliseconds(100);
// How long closing waits for written bytes to leave: their line time plus some slack, at most 3 s.
constexpr auto kCloseDrainSlack = std::chrono::milliseconds(200);
constexpr auto kCloseDrainLimit = std::chrono::milliseconds(3000);

class SerialPortComm : public Comm {
  public:
    // The port serves `loop`, which must outlive it, on the loop's thread.
    explicit SerialPortComm(AsioEventLoop& loop);
    ~SerialPortComm() override;
    SerialPortComm(const SerialPortComm&) = delete;
    SerialPortComm& operator=(const SerialPortComm&) = delete;

    void SetBaudRate(uint32_t baud) override;
    uint32_t BaudRate() const override { return m_baud; }
    void StartComm() override;
    void StopComm() override;
    bool IsOpen() const override { return m_line.IsOpen(); }
    void DiscardOutput() override;
    bool WriteCommData(const uint8_t* data, uint16_t length) override;
    bool DrainOutput(uint32_t maxWaitMs) override;
    void SetFrameBoundary(FrameBoundary boundary) override { m_cutter.SetBoundary(std::move(boundary)); }

  private:
    // "COM7 (/dev/ttyUSB0): " and `detail`, for `address`: the second line of an opening error, and
    // a loss reason.
    static std::string Cause(const PortAddress& address, const std::string& detail);
    void ReadMore();
    void WriteNext();
    // Written bytes leave (within `deadline`) before anything else happens to the line.
    bool FinishWrites(std::chrono::steady_clock::time_point deadline);
    void OnReceived(size_t count);
    void OnLineError(const asio::error_code& error);
    // Runs `event` from the loop, if the line it belongs to is still the one open.
    void QueueForThisOpening(std::function<void()> event);

    AsioEventLoop& m_loop;
    PortAddress m_openAddress;  // the port open now, for the loss reason
    uint32_t m_baud = 57600;
    SerialLine m_line;
    asio::steady_timer m_idleTimer;
    ReceiveCutter m_cutter;
    std::array<uint8_t, ReceiveCutter::kMaxChunkBytes> m_readBuffer{};
    std::deque<std::vector<uint8_t>> m_outgoing;  // the front one is being written
    size_t m_lastWriteBytes = 0;
    bool m_handOnQueued = false;
    uint64_t m_opening = 0;  // counts openings, so a late event hits only the line it came from
    uint64_t m_writes = 0;   // counts discards, so a write cut short finds its queue gone
    bool m_readAfterCancel = false;  // a discard cancelled the read too: it starts again
    // Asio's handlers and the queued events hold it weakly: they find a port that is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace qxr
