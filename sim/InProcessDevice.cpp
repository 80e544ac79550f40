#include "sim/InProcessDevice.h"

#include <utility>

#include "platform/AppError.h"
#include "protocol/FrameCodec.h"

namespace qxr::sim {

InProcessDevice::InProcessDevice(DeviceSimulator& simulator, Scheduler scheduler)
    : m_sim(simulator),
      m_schedule(std::move(scheduler)),
      m_cutter([this](const uint8_t* data, uint16_t length) {
          m_received.emplace_back(reinterpret_cast<const char*>(data), length);
          DeliverChunk(data, length);
      }) {
    m_sim.SetLineRate(m_baud);
    m_cutter.SetBoundary(FindReceiveCutAwaitingModule);
}

InProcessDevice::~InProcessDevice() { *m_alive = false; }

void InProcessDevice::SetBaudRate(uint32_t baud) {
    m_baud = baud;
    m_portLog.push_back("rate " + std::to_string(baud));
    m_sim.SetLineRate(baud);
}

void InProcessDevice::StartComm() {
    if (failOpen) throw AppError("Error opening serial port");
    if (m_open) return;
    m_open = true;
    Send(m_sim.PortOpened());
}

void InProcessDevice::StopComm() {
    m_open = false;
    m_cutter.Clear();
    ++m_chunkGeneration;
}

void InProcessDevice::LoseDevice(const std::string& reason) {
    if (!m_open) return;
    StopComm();
    ReportPortLost(reason);
}

bool InProcessDevice::DrainOutput(uint32_t /*maxWaitMs*/) {
    m_portLog.push_back("drain");
    return m_open;
}

bool InProcessDevice::WriteCommData(const uint8_t* data, uint16_t length) {
    if (!m_open || length == 0 || data == nullptr) return false;
    m_writes.push_back({std::string(reinterpret_cast<const char*>(data), length), m_baud});
    m_portLog.push_back("write " + std::to_string(length) + " bytes at " + std::to_string(m_baud));
    // The product has the bytes only once they have crossed the line at the port's rate, after
    // what was written before them: so no answer to them can start sooner, and a product answers
    // the frames in the order they were written.
    m_downQueue.push_back(std::string(reinterpret_cast<const char*>(data), length));
    if (!m_downBusy) DeliverNextWrite();
    return true;
}

void InProcessDevice::DeliverNextWrite() {
    if (m_downQueue.empty()) {
        m_downBusy = false;
        return;
    }
    m_downBusy = true;
    std::string bytes = std::move(m_downQueue.front());
    m_downQueue.pop_front();
    const uint32_t lineMs = LineTimeMs(bytes.size(), m_baud);
    Later(lineMs, [this, bytes = std::move(bytes)] {
        Send(m_sim.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        if (m_sim.HasPendingInput()) {
            const uint64_t generation = ++m_writeGeneration;
            Later(kLineIdleMs, [this, generation] {
                if (generation == m_writeGeneration) Send(m_sim.LineIdle());
            });
        }
        DeliverNextWrite();
    });
}

void InProcessDevice::Send(std::vector<ReplyBurst> bursts) {
    for (ReplyBurst& burst : bursts) {
        Later(burst.delayMs, [this, pending = Pending{std::move(burst.bytes), burst.gapMs}]() mutable {
            m_lineQueue.push_back(std::move(pending));
            if (!m_lineBusy) StartNextBurst();
        });
    }
}

void InProcessDevice::StartNextBurst() {
    if (m_lineQueue.empty()) {
        m_lineBusy = false;
        return;
    }
    m_lineBusy = true;
    Pending next = std::move(m_lineQueue.front());
    m_lineQueue.pop_front();
    const uint32_t onLineMs = next.gapMs + LineTimeMs(next.bytes.size(), m_baud);
    Later(onLineMs, [this, bytes = std::move(next.bytes)] {
        // The line is free once the bytes are through: the handler may be handed them at once and
        // wait inside for the answer to what it writes.
        StartNextBurst();
        Arrive(bytes);
    });
}

void InProcessDevice::Arrive(const std::string& bytes) {
    if (!m_open) {
        m_lostBytes += bytes.size();
        return;
    }
    // The quiet time counts from this burst's last byte, whatever was handed on from it.
    const uint64_t generation = ++m_chunkGeneration;
    m_cutter.Arrived(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!m_open || !m_cutter.Waiting() || generation != m_chunkGeneration) return;
    Later(kChunkQuietMs, [this, generation] {
        if (generation == m_chunkGeneration && m_open) m_cutter.LineQuiet();
    });
}

void InProcessDevice::Later(uint32_t delayMs, std::function<void()> fn) {
    m_schedule(delayMs, [alive = std::weak_ptr<bool>(m_alive), fn = std::move(fn)] {
        if (auto token = alive.lock(); token && *token) fn();
    });
}

}  // namespace qxr::sim
