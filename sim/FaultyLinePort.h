#pragma once
// The program's port, a faulty line and the simulated product, all on the caller's (virtual) time:
// what qxr-linerelay between the program and qxr-devsim does with real processes. Every write goes
// through the line towards the product (a FaultyLine), byte by byte at the port's rate, and reaches
// the product when its last byte is through; every reply burst goes back through the other
// direction's line the same way, and reaches the receive handler as the real port hands it on (a
// whole frame the moment its carriage return is in, anything else 100 ms after its last byte).
// Each crossing is reported with what went in and what came out, so a test can tell a frame the
// line forged from one the far end really sent.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Comm.h"
#include "sim/DeviceSimulator.h"
#include "sim/FaultyLine.h"

namespace qxr::sim {

struct FaultyLinePortOptions {
    LineFaults toDevice;   // program -> product
    LineFaults toProgram;  // product -> program
    // The seed of the program-to-product line; the other direction's is derived as qxr-linerelay
    // derives it, so the same options draw the same faults from the same bytes.
    uint64_t seed = 1;
    // False: every byte crosses at once, as on a port that ignores the rate.
    bool paced = true;
};

// The seed qxr-linerelay gives the product-to-program line for --seed `seed`.
uint64_t ToProgramSeed(uint64_t seed);

class FaultyLinePort : public Comm {
  public:
    // Runs `fn` as an event `delayMs` from now.
    using Scheduler = std::function<void(uint32_t delayMs, std::function<void()> fn)>;
    // The same time, in milliseconds.
    using Clock = std::function<uint64_t()>;

    static constexpr uint32_t kChunkQuietMs = 100;
    static constexpr uint32_t kLineIdleMs = 20;

    enum class Direction { ToDevice, ToProgram };
    // Bytes one end put on the line and what the line made of them by the far end, due there at
    // `arrivesAtMs` (the last byte).
    struct Crossing {
        Direction direction;
        std::string sent;
        std::string out;
        uint64_t arrivesAtMs = 0;
    };
    using CrossingTap = std::function<void(const Crossing&)>;

    FaultyLinePort(DeviceSimulator& simulator, Scheduler scheduler, Clock clock, FaultyLinePortOptions options);
    ~FaultyLinePort() override;
    FaultyLinePort(const FaultyLinePort&) = delete;
    FaultyLinePort& operator=(const FaultyLinePort&) = delete;

    void SetBaudRate(uint32_t baud) override;
    uint32_t BaudRate() const override { return m_baud; }
    void StartComm() override;
    void StopComm() override;
    bool IsOpen() const override { return m_open; }
    bool WriteCommData(const uint8_t* data, uint16_t length) override;
    void SetFrameBoundary(FrameBoundary boundary) override { m_cutter.SetBoundary(std::move(boundary)); }

    // Told of every crossing, in the order the bytes were put on the line.
    void SetCrossingTap(CrossingTap tap) { m_tap = std::move(tap); }
    const LineFaultCounts& ToDeviceCounts() const { return m_toDevice.Counts(); }
    const LineFaultCounts& ToProgramCounts() const { return m_toProgram.Counts(); }
    // Total silence the lines added (holds, splits, stalls), both directions, in ms.
    uint64_t SilenceMs() const { return m_silenceMs; }

  private:
    // Passes `bytes` through `line` starting at `startUs` (no sooner than `freeUs`); schedules
    // `arrive` for each run of output that ends at a carriage return or before a silence, at its
    // last byte's time. Returns the output, and moves `freeUs` to when the line is free again.
    std::string Cross(FaultyLine& line, const std::string& bytes, uint64_t& freeUs,
                      const std::function<void(std::string)>& arrive);
    uint64_t ByteUs() const;
    void FeedProduct(const std::string& bytes);
    void SendBurst(const ReplyBurst& burst);
    void Arrive(const std::string& bytes);
    void Later(uint64_t atUs, std::function<void()> fn);
    uint64_t NowUs() const { return m_clock() * 1000; }

    DeviceSimulator& m_sim;
    Scheduler m_schedule;
    Clock m_clock;
    FaultyLinePortOptions m_options;
    FaultyLine m_toDevice;
    FaultyLine m_toProgram;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CrossingTap m_tap;
    uint32_t m_baud = 57600;
    bool m_open = false;
    uint64_t m_downFreeUs = 0;
    uint64_t m_upFreeUs = 0;
    uint64_t m_replyFreeUs = 0;  // the product's own side: a burst waits for the one before it
    uint64_t m_silenceMs = 0;
    uint64_t m_feedGeneration = 0;
    ReceiveCutter m_cutter;
    uint64_t m_chunkGeneration = 0;
};

}  // namespace qxr::sim
