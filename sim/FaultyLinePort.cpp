/*
 * Joins the program's Comm port to a DeviceSimulator through two FaultyLines, timed on the
 * caller's scheduler and clock. A write crosses m_toDevice byte by byte, and each run of output
 * feeds the simulator at the time its last byte is through. The simulator's reply bursts cross
 * m_toProgram the same way, and a ReceiveCutter then hands them to the receive handler.
 * m_downFreeUs and m_upFreeUs keep each direction's bytes in order. Generation counters cancel
 * timers that newer input has overtaken, and the shared m_alive flag stops scheduled events once
 * the port is destroyed.
 */
#include "sim/FaultyLinePort.h"

#include <algorithm>
#include <utility>

#include "protocol/FrameCodec.h"

namespace qxr::sim {
namespace {

constexpr uint64_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
// As qxr-linerelay spreads its one seed over its two directions.
constexpr uint64_t kSeedSpread = 0x9E3779B97F4A7C15ull;

// Rounds up to whole milliseconds: 1500 us gives 2 ms, and 1000 us gives 1.
uint64_t CeilMs(uint64_t us) { return (us + 999) / 1000; }

}  // namespace

uint64_t ToProgramSeed(uint64_t seed) { return seed * kSeedSpread + 1; }

FaultyLinePort::FaultyLinePort(DeviceSimulator& simulator, Scheduler scheduler, Clock clock,
                               FaultyLinePortOptions options)
    : m_sim(simulator),
      m_schedule(std::move(scheduler)),
      m_clock(std::move(clock)),
      m_options(std::move(options)),
      m_toDevice(m_options.toDevice, m_options.seed),
      m_toProgram(m_options.toProgram, ToProgramSeed(m_options.seed)),
      m_cutter([this](const uint8_t* data, uint16_t length) { DeliverChunk(data, length); }) {
    // The module answers only at its channel's rate, so the simulator must know the rate from the
    // start, here the default 57600.
    m_sim.SetLineRate(m_baud);
    // The product's time is the line's: its busy spells and its stream of products run on it.
    m_sim.SetClock(m_clock);
    m_cutter.SetBoundary(FindReceiveCutAwaitingModule);
}

// Events already handed to the scheduler still run, but Later's wrapper sees the flag and skips
// them.
FaultyLinePort::~FaultyLinePort() { *m_alive = false; }

void FaultyLinePort::SetBaudRate(uint32_t baud) {
    m_baud = baud;
    m_sim.SetLineRate(baud);
}

void FaultyLinePort::StartComm() {
    if (m_open) return;
    m_open = true;
    for (const ReplyBurst& burst : m_sim.PortOpened()) SendBurst(burst);
}

void FaultyLinePort::StopComm() {
    m_open = false;
    m_cutter.Clear();
    // Bumping the generation stops a pending quiet timer from cutting into a cleared cutter.
    ++m_chunkGeneration;
}

uint64_t FaultyLinePort::ByteUs() const {
    if (!m_options.paced || m_baud == 0) return 0;
    // Integer microseconds per byte: at 57600 baud, 10000000 / 57600 gives 173 us.
    return kBitsPerByte * 1000000u / m_baud;
}

std::string FaultyLinePort::Cross(FaultyLine& line, const std::string& bytes, uint64_t& freeUs,
                                  const std::function<void(std::string)>& arrive) {
    LineOutput out;
    for (char c : bytes) line.Pass(static_cast<uint8_t>(c), out);
    const uint64_t byteUs = ByteUs();
    std::string all;
    std::string run;
    auto flush = [&] {
        if (run.empty()) return;
        // Each run is scheduled at the free time reached when its last byte is through.
        Later(freeUs, [arrive, bytes = std::move(run)] { arrive(bytes); });
        run.clear();
    };
    for (const LineOutput::Piece& piece : out.pieces) {
        if (piece.silenceMs > 0) {
            flush();
            // A hold, split or stall pushes back everything after it on this direction.
            freeUs += piece.silenceMs * 1000ull;
            m_silenceMs += piece.silenceMs;
        }
        for (char c : piece.bytes) {
            freeUs += byteUs;
            run.push_back(c);
            // A frame reaches the far end the moment its carriage return is through.
            if (c == kEoi) flush();
        }
        all += piece.bytes;
    }
    flush();
    return all;
}

bool FaultyLinePort::WriteCommData(const uint8_t* data, uint16_t length) {
    if (!m_open || length == 0 || data == nullptr) return false;
    const std::string bytes(reinterpret_cast<const char*>(data), length);
    // A write starts now, or when the previous write's last byte is through, whichever is later.
    uint64_t freeUs = std::max(NowUs(), m_downFreeUs);
    std::string out = Cross(m_toDevice, bytes, freeUs, [this](std::string arrived) { FeedProduct(arrived); });
    m_downFreeUs = freeUs;
    if (m_tap) m_tap({Direction::ToDevice, bytes, std::move(out), CeilMs(freeUs)});
    return true;
}

void FaultyLinePort::FeedProduct(const std::string& bytes) {
    for (const ReplyBurst& burst : m_sim.Feed(bytes)) SendBurst(burst);
    if (!m_sim.HasPendingInput()) return;
    // A newer feed makes this timer stale, so held bytes count as garbage only after 20 ms with
    // nothing new arriving.
    const uint64_t generation = ++m_feedGeneration;
    Later(NowUs() + kLineIdleMs * 1000ull, [this, generation] {
        if (generation != m_feedGeneration) return;
        for (const ReplyBurst& burst : m_sim.LineIdle()) SendBurst(burst);
    });
}

void FaultyLinePort::SendBurst(const ReplyBurst& burst) {
    // A burst with delayMs 50 at 1000 ms starts at 1050000 us, unless the previous burst's end
    // plus gapMs is later.
    uint64_t freeUs = std::max<uint64_t>({NowUs() + burst.delayMs * 1000ull, m_upFreeUs + burst.gapMs * 1000ull});
    std::string out = Cross(m_toProgram, burst.bytes, freeUs, [this](std::string arrived) { Arrive(arrived); });
    m_upFreeUs = freeUs;
    if (m_tap) m_tap({Direction::ToProgram, burst.bytes, std::move(out), CeilMs(freeUs)});
}

void FaultyLinePort::Arrive(const std::string& bytes) {
    if (!m_open) return;
    // The quiet time counts from this run's last byte, whatever was handed on from it.
    const uint64_t generation = ++m_chunkGeneration;
    m_cutter.Arrived(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // If the handler closed the port or a newer run arrived during the hand-on, no quiet timer is
    // set for this one.
    if (!m_open || !m_cutter.Waiting() || generation != m_chunkGeneration) return;
    Later(NowUs() + kChunkQuietMs * 1000ull, [this, generation] {
        if (generation == m_chunkGeneration && m_open) m_cutter.LineQuiet();
    });
}

void FaultyLinePort::Later(uint64_t atUs, std::function<void()> fn) {
    const uint64_t now = m_clock();
    const uint64_t at = CeilMs(atUs);
    // A time already past is scheduled with delay 0.
    m_schedule(static_cast<uint32_t>(at > now ? at - now : 0),
               [alive = std::weak_ptr<bool>(m_alive), fn = std::move(fn)] {
                   if (auto token = alive.lock(); token && *token) fn();
               });
}

}  // namespace qxr::sim
