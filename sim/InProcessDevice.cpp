#include "sim/InProcessDevice.h"

#include <utility>

#include "platform/AppError.h"

namespace qxr::sim {

InProcessDevice::InProcessDevice(DeviceSimulator& simulator, Scheduler scheduler)
    : m_sim(simulator), m_schedule(std::move(scheduler)) {
    m_sim.SetLineRate(m_baud);
}

InProcessDevice::~InProcessDevice() { *m_alive = false; }

void InProcessDevice::SetBaudRate(uint32_t baud) {
    m_baud = baud;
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
    m_chunk.clear();
    ++m_chunkGeneration;
}

bool InProcessDevice::WriteCommData(const uint8_t* data, uint16_t length) {
    if (!m_open || length == 0 || data == nullptr) return false;
    m_writes.push_back({std::string(reinterpret_cast<const char*>(data), length), m_baud});
    Send(m_sim.Feed(data, length));
    if (m_sim.HasPendingInput()) {
        const uint64_t generation = ++m_writeGeneration;
        Later(kLineIdleMs, [this, generation] {
            if (generation == m_writeGeneration) Send(m_sim.LineIdle());
        });
    }
    return true;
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
        Arrive(bytes);
        StartNextBurst();
    });
}

void InProcessDevice::Arrive(const std::string& bytes) {
    if (!m_open) {
        m_lostBytes += bytes.size();
        return;
    }
    m_chunk += bytes;
    while (m_chunk.size() >= kChunkMaxBytes) {
        std::string full = m_chunk.substr(0, kChunkMaxBytes);
        m_chunk.erase(0, kChunkMaxBytes);
        m_received.push_back(full);
        DeliverChunk(reinterpret_cast<const uint8_t*>(full.data()), static_cast<uint16_t>(full.size()));
        if (!m_open) return;
    }
    if (m_chunk.empty()) return;
    const uint64_t generation = ++m_chunkGeneration;
    Later(kChunkQuietMs, [this, generation] {
        if (generation == m_chunkGeneration) FlushChunk();
    });
}

void InProcessDevice::FlushChunk() {
    if (!m_open || m_chunk.empty()) return;
    // The handler may write, wait and receive again inside this call: hand it a chunk of its own.
    std::string chunk = std::move(m_chunk);
    m_chunk.clear();
    ++m_chunkGeneration;
    m_received.push_back(chunk);
    DeliverChunk(reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<uint16_t>(chunk.size()));
}

void InProcessDevice::Later(uint32_t delayMs, std::function<void()> fn) {
    m_schedule(delayMs, [alive = std::weak_ptr<bool>(m_alive), fn = std::move(fn)] {
        if (auto token = alive.lock(); token && *token) fn();
    });
}

}  // namespace qxr::sim
