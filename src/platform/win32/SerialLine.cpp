// Windows: CreateFile opens a COM port for one program only; the DCB carries the line settings,
// SetupComm the queue sizes, COMMTIMEOUTS how a read returns.
#include "platform/SerialLine.h"

#include <windows.h>

#include <algorithm>
#include <thread>

namespace qxr {
namespace {

constexpr char kXonChar = 0x11;
constexpr char kXoffChar = 0x13;
// Input flow control thresholds of the driver's queue, and the queues' sizes.
constexpr WORD kXonLimitBytes = 500;
constexpr WORD kXoffLimitBytes = 500;
constexpr DWORD kQueueBytes = 4096;
constexpr uint32_t kBitsPerByte = 10;  // start, 8 data, stop

[[noreturn]] void Fail(const std::string& cause, bool notSerial = false) {
    throw SerialLineError{notSerial, cause};
}

std::string SystemText(DWORD code) {
    return asio::error_code(static_cast<int>(code), asio::system_category()).message();
}

std::string Words(DWORD code) { return " (" + SystemText(code) + ")"; }

std::wstring Wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(length, 0)), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// 8N1 at `baud`, XON/XOFF on input only (a stray 0x13 from the device must never stop our
// sending), DTR off and RTS on, no error character, no byte thrown away.
void ApplyLineSettings(HANDLE handle, uint32_t baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) Fail("not a serial device" + Words(GetLastError()), true);
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = TRUE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.XonLim = kXonLimitBytes;
    dcb.XoffLim = kXoffLimitBytes;
    dcb.XonChar = kXonChar;
    dcb.XoffChar = kXoffChar;
    dcb.fErrorChar = FALSE;
    dcb.ErrorChar = 0;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(handle, &dcb))
        Fail("the line settings at " + std::to_string(baud) + " baud were refused" + Words(GetLastError()));
    SetupComm(handle, kQueueBytes, kQueueBytes);
    // A read returns as soon as bytes have come and a gap follows. Not the MAXDWORD modes: wine
    // does not keep to them.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 1;
    SetCommTimeouts(handle, &timeouts);
    PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
}

}  // namespace

SerialLine::SerialLine(asio::io_context& context) : m_port(context) {}

SerialLine::~SerialLine() { Close(); }

void SerialLine::Open(const std::string& device, uint32_t baud) {
    Close();
    // The "\\.\" namespace opens COM10 and above too.
    const std::string path = device.starts_with("\\\\.\\") ? device : "\\\\.\\" + device;
    const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            Fail("the device is not there" + Words(error));
        // A port is opened by one program at a time; another one's is refused this way.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            Fail("in use by another program; close it there first");
        Fail("the system refused to open it" + Words(error));
    }
    try {
        ApplyLineSettings(handle, baud);
    } catch (...) {
        CloseHandle(handle);
        throw;
    }
    asio::error_code error;
    m_port.assign(handle, error);
    if (error) {
        CloseHandle(handle);
        Fail("the system refused to open it (" + error.message() + ")");
    }
}

void SerialLine::Close() {
    if (!m_port.is_open()) return;
    asio::error_code ignored;
    m_port.close(ignored);
}

bool SerialLine::SetRate(uint32_t baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_port.native_handle(), &dcb)) return false;
    dcb.BaudRate = baud;
    return SetCommState(m_port.native_handle(), &dcb) != FALSE;
}

bool SerialLine::WaitUntilSent(uint32_t baud, size_t lastWriteBytes,
                               std::chrono::steady_clock::time_point deadline) {
    if (!m_port.is_open()) return false;
    // The driver's queue is empty once FlushFileBuffers returns, but a USB adapter may still hold
    // the last write in its own buffer: its line time is waited out as well.
    if (!FlushFileBuffers(m_port.native_handle())) return false;
    const auto lineTime = std::chrono::microseconds(
        static_cast<int64_t>(lastWriteBytes) * kBitsPerByte * 1000000 / std::max<uint32_t>(baud, 1));
    const auto sent = std::chrono::steady_clock::now() + lineTime;
    std::this_thread::sleep_until(std::min(deadline, sent));
    return sent <= deadline;
}

void SerialLine::DropUnsent() {
    // TXABORT ends a write the driver is sending at the line's pace; TXCLEAR empties its queue.
    if (m_port.is_open()) PurgeComm(m_port.native_handle(), PURGE_TXABORT | PURGE_TXCLEAR);
}

std::string SerialLine::ErrorText(const asio::error_code& error) { return error.message(); }

}  // namespace qxr
