#pragma once
// What differs between systems in using a serial line: opening it for this program alone with the
// settings the device expects (8N1, input-only XON/XOFF, DTR off, RTS on, written through the native
// handle), changing its rate, waiting until written bytes have left, and the words for what went
// wrong. One file per system behind this header; the port logic above it is the same for both.
#include <asio/error_code.hpp>
#include <asio/io_context.hpp>
#include <asio/serial_port.hpp>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qxr {

// Why an opening failed: `notSerial` when the name is no serial device at all (the user's text is
// then "File handle is not a comm handle "), and the cause in the user's words.
struct SerialLineError {
    bool notSerial = false;
    std::string cause;
};

class SerialLine {
  public:
    explicit SerialLine(asio::io_context& context);
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens `device` exclusively at `baud` with the line settings, input and output purged. Throws
    // SerialLineError and leaves the line closed on failure.
    void Open(const std::string& device, uint32_t baud);
    // Closes the line, and gives up the claim on it; nothing when closed.
    void Close();
    bool IsOpen() const { return m_port.is_open(); }
    // The new rate at once, the rest of the settings kept. False when the driver refuses it.
    bool SetRate(uint32_t baud);
    // Waits until the bytes handed to the system have left the line, at most until `deadline`.
    // `lastWriteBytes` and `baud` give the line time of what an adapter may still hold.
    bool WaitUntilSent(uint32_t baud, size_t lastWriteBytes, std::chrono::steady_clock::time_point deadline);
    // Throws away what the system still holds to send; nothing when closed.
    void DropUnsent();

    asio::serial_port& Port() { return m_port; }

    // The system's words for an error of a read or write, as the port's loss reason shows them.
    static std::string ErrorText(const asio::error_code& error);

  private:
    asio::serial_port m_port;
    std::string m_claim;  // what marks the line as ours for other programs (a lock file), if any
};

}  // namespace qxr
