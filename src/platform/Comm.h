#pragma once
// The serial port as the rest of the program sees it: a name, a baud rate, open/close, a
// fire-and-forget write and a receive callback that delivers whole chunks on the UI thread.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace qxr {

class Comm {
public:
    // Called on the UI thread, once per received chunk (1 to 2048 bytes, in order).
    using ReceiveHandler = std::function<void(const uint8_t* data, uint16_t length)>;

    virtual ~Comm() = default;

    // Takes effect at the next StartComm.
    virtual void SetCommName(const std::string& name) = 0;
    virtual std::string CommName() const = 0;
    // Stored; applied at once when the port is open, and used by every later StartComm.
    virtual void SetBaudRate(uint32_t baud) = 0;
    virtual uint32_t BaudRate() const = 0;
    // Opens the named device; throws AppError with the user's text on failure and leaves the port closed.
    virtual void StartComm() = 0;
    // Closes the device; does nothing when it is closed.
    virtual void StopComm() = 0;
    virtual bool IsOpen() const = 0;
    // Queues the bytes for sending and returns at once; false (nothing sent) when closed or length is 0.
    virtual bool WriteCommData(const uint8_t* data, uint16_t length) = 0;

    void SetReceiveHandler(ReceiveHandler handler) { m_onReceive = std::move(handler); }

protected:
    void DeliverChunk(const uint8_t* data, uint16_t length) {
        if (m_onReceive) m_onReceive(data, length);
    }

private:
    ReceiveHandler m_onReceive;
};

}  // namespace qxr
