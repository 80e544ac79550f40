#pragma once
// A serial port wired straight to a DeviceSimulator, on the caller's (virtual) time. Writes reach the
// simulator at once, and its answers leave no sooner than the write's line time at the port's baud
// rate; each reply burst goes onto a modelled line (its delay, then its line time at the
// port's baud rate, one burst after another) and reaches the receive handler the way the real port
// delivers it: a whole command frame the moment its last byte is in, anything else as one chunk
// 100 ms after its last byte, bytes that follow within 100 ms joining it.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Comm.h"
#include "sim/DeviceSimulator.h"

namespace qxr::sim {

class InProcessDevice : public Comm {
  public:
    // Runs `fn` as an event `delayMs` from now; tests wrap VirtualEventLoop::Schedule.
    using Scheduler = std::function<void(uint32_t delayMs, std::function<void()> fn)>;

    static constexpr uint32_t kChunkQuietMs = 100;
    // How long the line stays quiet before bytes held by the simulator are settled.
    static constexpr uint32_t kLineIdleMs = 20;

    struct WriteRecord {
        std::string bytes;
        uint32_t baud = 0;
    };

    // Cuts received frames with the program's own rule, the one that keeps a module answer whole
    // (FindReceiveCutAwaitingModule); the engine, or SetFrameBoundary, replaces it.
    InProcessDevice(DeviceSimulator& simulator, Scheduler scheduler);
    ~InProcessDevice() override;
    InProcessDevice(const InProcessDevice&) = delete;
    InProcessDevice& operator=(const InProcessDevice&) = delete;

    void SetBaudRate(uint32_t baud) override;
    uint32_t BaudRate() const override { return m_baud; }
    // Throws AppError("Error opening serial port") when failOpen is set.
    void StartComm() override;
    void StopComm() override;
    bool IsOpen() const override { return m_open; }
    bool WriteCommData(const uint8_t* data, uint16_t length) override;
    // Writes reach the device at once, so there is never anything left to wait for.
    bool DrainOutput(uint32_t maxWaitMs) override;
    void SetFrameBoundary(FrameBoundary boundary) override { m_cutter.SetBoundary(std::move(boundary)); }

    // The device goes away: the port closes and its loss handler hears `reason`.
    void LoseDevice(const std::string& reason);

    // Writes, drains and rate changes in the order the program made them: "write N bytes at BAUD",
    // "drain", "rate BAUD".
    const std::vector<std::string>& PortLog() const { return m_portLog; }
    // What the program wrote, each with the baud rate it went out at.
    const std::vector<WriteRecord>& Writes() const { return m_writes; }
    // The chunks handed to the receive handler, in order.
    const std::vector<std::string>& Received() const { return m_received; }
    // Reply bytes that reached a closed port and were lost.
    size_t LostBytes() const { return m_lostBytes; }

    bool failOpen = false;

  private:
    struct Pending {
        std::string bytes;
        uint32_t gapMs = 0;
    };

    void Send(std::vector<ReplyBurst> bursts);
    // Hands the oldest write to the simulator once it has crossed the line.
    void DeliverNextWrite();
    void StartNextBurst();
    void Arrive(const std::string& bytes);
    // Schedules `fn` unless this port is gone by the time it falls due.
    void Later(uint32_t delayMs, std::function<void()> fn);

    DeviceSimulator& m_sim;
    Scheduler m_schedule;
    std::deque<std::string> m_downQueue;  // writes on their way to the product
    bool m_downBusy = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    uint32_t m_baud = 57600;
    bool m_open = false;
    std::vector<WriteRecord> m_writes;
    std::vector<std::string> m_received;
    std::vector<std::string> m_portLog;
    size_t m_lostBytes = 0;
    // The device's side of the line.
    std::deque<Pending> m_lineQueue;
    bool m_lineBusy = false;
    uint64_t m_writeGeneration = 0;
    // The port's side: bytes waiting to be handed on.
    ReceiveCutter m_cutter;
    uint64_t m_chunkGeneration = 0;
};

}  // namespace qxr::sim
