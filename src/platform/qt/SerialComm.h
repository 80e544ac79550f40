#pragma once
// The serial port over QSerialPort: the line settings the device expects, exclusive opening with
// the user's error texts and their causes, received bytes cut the way the receive path expects them
// (a whole frame the moment it is complete; anything else after 100 ms without a byte or at 2048
// bytes), and a port that goes away reported at once.
#include <QByteArray>
#include <QSerialPort>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Comm.h"

namespace qxr {

constexpr uint32_t kChunkIdleMs = 100;
// How long closing waits for written bytes to leave: their line time plus some slack, at most 3 s.
constexpr qint64 kDrainSlackMs = 200;
constexpr qint64 kDrainLimitMs = 3000;

class SerialComm : public Comm {
  public:
    // Maps the name given to the port ("\\.\COM7") to what the system opens (a device path on
    // Linux). An empty resolver opens the name unchanged.
    using NameResolver = std::function<std::string(const std::string& commName)>;

    explicit SerialComm(NameResolver resolver = {});
    ~SerialComm() override;
    SerialComm(const SerialComm&) = delete;
    SerialComm& operator=(const SerialComm&) = delete;

    void SetCommName(const std::string& name) override { m_name = name; }
    std::string CommName() const override { return m_name; }
    void SetBaudRate(uint32_t baud) override;
    uint32_t BaudRate() const override { return m_baud; }
    void StartComm() override;
    void StopComm() override;
    bool IsOpen() const override { return m_port.isOpen(); }
    bool WriteCommData(const uint8_t* data, uint16_t length) override;
    bool DrainOutput(uint32_t maxWaitMs) override;
    void SetFrameBoundary(FrameBoundary boundary) override { m_cutter.SetBoundary(std::move(boundary)); }

  private:
    std::string SystemLocation() const;
    // "COM7 (/dev/ttyUSB0): " and `detail`: the second line of an opening error, and a loss reason.
    std::string Cause(const std::string& location, const std::string& detail) const;
    [[noreturn]] void FailOpening(const char* message, const std::string& location,
                                  const std::string& detail);
    void ApplyLineSettings(const std::string& location);
    void OnReadyRead();
    void OnHandOn();
    void OnIdle();
    void OnError(QSerialPort::SerialPortError error);

    NameResolver m_resolver;
    std::string m_name = "COM1";
    std::string m_openLocation;  // the device the open port is, for the loss reason
    uint32_t m_baud = 57600;
    QSerialPort m_port;
    QTimer m_idleTimer;
    QTimer m_handOnTimer;  // hands whole frames on from the event loop, not from inside readyRead
    ReceiveCutter m_cutter;
    uint64_t m_generation = 0;  // counts openings, so a late close hits only the port that failed
};

}  // namespace qxr
