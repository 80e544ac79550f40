#pragma once
// A port that records what is written and lets a test push received chunks. `onWrite` lets a test
// answer a write (typically by scheduling a chunk on the virtual loop).
#include <functional>
#include <string>
#include <vector>

#include "platform/AppError.h"
#include "platform/Comm.h"

namespace qxr::test {

class RecordingComm : public Comm {
public:
    void SetBaudRate(uint32_t baud) override {
        m_baud = baud;
        baudLog.push_back(baud);
    }
    uint32_t BaudRate() const override { return m_baud; }
    void StartComm() override {
        if (onStart) onStart();
        if (failOpen) throw AppError("Error opening serial port");
        m_open = true;
        ++starts;
    }
    void StopComm() override {
        if (m_open) ++stops;
        m_open = false;
    }
    bool IsOpen() const override { return m_open; }
    bool WriteCommData(const uint8_t* data, uint16_t length) override {
        if (!m_open || length == 0) return false;
        std::string bytes(reinterpret_cast<const char*>(data), length);
        writes.push_back(bytes);
        writeBauds.push_back(m_baud);
        if (onWrite) onWrite(bytes);
        return true;
    }

    // A chunk arriving from the line.
    // The device goes away: the port closes and says so, as a real one does.
    void LoseDevice(const std::string& reason) {
        m_open = false;
        ReportPortLost(reason);
    }

    void Receive(const std::string& bytes) {
        DeliverChunk(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint16_t>(bytes.size()));
    }

    std::vector<std::string> writes;
    std::vector<uint32_t> writeBauds;
    std::vector<uint32_t> baudLog;
    std::function<void(const std::string&)> onWrite;
    std::function<void()> onStart;  // runs as an opening begins, as a slow driver would let events run
    bool failOpen = false;
    int starts = 0;
    int stops = 0;

private:
    uint32_t m_baud = 57600;
    bool m_open = true;
};

}  // namespace qxr::test
