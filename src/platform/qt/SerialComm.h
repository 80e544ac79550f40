#pragma once
// The serial port over QSerialPort: the line settings the device expects, exclusive opening with
// the user's error texts, and received bytes cut into chunks the way the receive path expects them
// (a chunk ends after 100 ms without a byte or at 2048 bytes).
#include <QByteArray>
#include <QSerialPort>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Comm.h"

namespace qxr {

constexpr uint32_t kChunkIdleMs = 100;
constexpr int kChunkMaxBytes = 2048;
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

  private:
    std::string SystemLocation() const;
    void ApplyLineSettings();
    void OnReadyRead();
    void OnIdle();
    void OnError(QSerialPort::SerialPortError error);
    void Deliver(const QByteArray& chunk);

    NameResolver m_resolver;
    std::string m_name = "COM1";
    uint32_t m_baud = 57600;
    QSerialPort m_port;
    QTimer m_idleTimer;
    QByteArray m_pending;       // bytes of the chunk being gathered
    uint64_t m_generation = 0;  // counts openings, so a late close hits only the port that failed
};

}  // namespace qxr
