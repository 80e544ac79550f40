#include "platform/qt/SerialComm.h"

#include <QElapsedTimer>
#include <algorithm>

#include <QMetaObject>
#include <QtGlobal>

#include "platform/AppError.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#include <termios.h>
#endif

namespace qxr {

namespace {

// The user's texts for a failed opening.
const char* const kOpenFailed = "Error opening serial port";
const char* const kNotCommHandle = "File handle is not a comm handle ";

// Software flow control on input only: we tell the device to pause when our queue fills, but a
// stray 0x13 from the device must never stop our sending.
constexpr char kXonChar = 0x11;
constexpr char kXoffChar = 0x13;
#ifdef Q_OS_WIN
constexpr WORD kXonLimitBytes = 500;
constexpr WORD kXoffLimitBytes = 500;
#endif

}  // namespace

SerialComm::SerialComm(NameResolver resolver) : m_resolver(std::move(resolver)) {
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setTimerType(Qt::PreciseTimer);  // a coarse timer may end a chunk a few ms early
    m_idleTimer.setInterval(static_cast<int>(kChunkIdleMs));
    QObject::connect(&m_idleTimer, &QTimer::timeout, &m_idleTimer, [this] { OnIdle(); });
    QObject::connect(&m_port, &QSerialPort::readyRead, &m_port, [this] { OnReadyRead(); });
    QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port,
                     [this](QSerialPort::SerialPortError error) { OnError(error); });
}

SerialComm::~SerialComm() { StopComm(); }

std::string SerialComm::SystemLocation() const {
    std::string location = m_resolver ? m_resolver(m_name) : m_name;
#ifndef Q_OS_WIN
    // QSerialPort takes a bare name as a device under /dev; resolve it the same way here, so the
    // checks below look at the file that is opened.
    if (!location.empty() && location.front() != '/') location = "/dev/" + location;
#endif
    return location;
}

void SerialComm::StartComm() {
    StopComm();  // opening again takes up the current name
    const std::string location = SystemLocation();
#ifndef Q_OS_WIN
    struct stat info {};
    if (location.empty() || ::stat(location.c_str(), &info) != 0) throw AppError(kOpenFailed);
    if (!S_ISCHR(info.st_mode)) throw AppError(kNotCommHandle);
#endif
    // QSerialPort opens exclusively: a lock file, and TIOCEXCL on Linux.
    m_port.setPortName(QString::fromLocal8Bit(location.c_str()));
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port.error();
        m_port.clearError();
        // A character device that is no terminal refuses the terminal calls.
        throw AppError(error == QSerialPort::UnsupportedOperationError ? kNotCommHandle : kOpenFailed);
    }
    try {
        ApplyLineSettings();
    } catch (...) {
        m_port.close();
        m_port.clearError();
        throw;
    }
    m_port.clear(QSerialPort::AllDirections);
    ++m_generation;
}

void SerialComm::ApplyLineSettings() {
    const bool applied = m_port.setBaudRate(static_cast<qint32>(m_baud)) &&
                         m_port.setDataBits(QSerialPort::Data8) && m_port.setParity(QSerialPort::NoParity) &&
                         m_port.setStopBits(QSerialPort::OneStop) &&
                         m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!applied) throw AppError(kOpenFailed);
    // A pseudo-terminal has no modem lines and refuses these; the line works without them.
    m_port.setDataTerminalReady(false);
    m_port.setRequestToSend(true);
    m_port.clearError();

#ifdef Q_OS_WIN
    const HANDLE handle = m_port.handle();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) throw AppError(kOpenFailed);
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
    if (!SetCommState(handle, &dcb)) throw AppError(kOpenFailed);
#else
    // QSerialPort offers XON/XOFF only for both directions, so set input-only flow control on the
    // terminal itself. The 500-byte thresholds of the Windows driver have no equivalent here: the
    // Linux tty layer sends XOFF and XON at thresholds of its own.
    termios tio{};
    if (tcgetattr(m_port.handle(), &tio) != 0) throw AppError(kNotCommHandle);
    tio.c_iflag |= IXOFF;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXANY | INPCK | PARMRK | ISTRIP);
    tio.c_cc[VSTART] = kXonChar;
    tio.c_cc[VSTOP] = kXoffChar;
    if (tcsetattr(m_port.handle(), TCSANOW, &tio) != 0) throw AppError(kOpenFailed);
#endif
}

void SerialComm::StopComm() {
    // Bytes already handed over leave before the line closes: the end command of an update is
    // written just before a front end may close the port. Bounded by the line time of what waits.
    if (m_port.isOpen() && m_port.bytesToWrite() > 0) {
        const qint64 lineMs = m_port.bytesToWrite() * 10 * 1000 / std::max<qint64>(m_baud, 1);
        const qint64 limitMs = std::min<qint64>(lineMs + kDrainSlackMs, kDrainLimitMs);
        QElapsedTimer elapsed;
        elapsed.start();
        while (m_port.isOpen() && m_port.bytesToWrite() > 0 && elapsed.elapsed() < limitMs)
            m_port.waitForBytesWritten(static_cast<int>(limitMs - elapsed.elapsed()));
    }
    m_idleTimer.stop();
    m_pending.clear();  // a chunk still being gathered belongs to the closed line
    if (m_port.isOpen()) m_port.close();
    m_port.clearError();
}

void SerialComm::SetBaudRate(uint32_t baud) {
    m_baud = baud;
    // A rate the driver refuses leaves the line at its previous rate; the next opening reports it.
    if (m_port.isOpen()) m_port.setBaudRate(static_cast<qint32>(baud));
}

bool SerialComm::WriteCommData(const uint8_t* data, uint16_t length) {
    if (!m_port.isOpen() || length == 0 || data == nullptr) return false;
    // QSerialPort copies the bytes into its write queue and sends them from the event loop, in order.
    return m_port.write(reinterpret_cast<const char*>(data), length) == length;
}

void SerialComm::OnReadyRead() {
    m_pending.append(m_port.readAll());
    m_idleTimer.start();  // the chunk ends 100 ms after its last byte
    // Each chunk leaves the buffer before it is delivered: the handler may serve events, and a
    // nested delivery must start after the bytes already handed out.
    while (m_pending.size() >= kChunkMaxBytes) {
        const QByteArray chunk = m_pending.left(kChunkMaxBytes);
        m_pending.remove(0, kChunkMaxBytes);
        Deliver(chunk);
    }
}

void SerialComm::OnIdle() {
    // Usually less than one chunk is left, but bytes that came while a handler ran can be more.
    while (!m_pending.isEmpty()) {
        const QByteArray chunk = m_pending.left(kChunkMaxBytes);
        m_pending.remove(0, chunk.size());
        Deliver(chunk);
    }
}

void SerialComm::Deliver(const QByteArray& chunk) {
    DeliverChunk(reinterpret_cast<const uint8_t*>(chunk.constData()), static_cast<uint16_t>(chunk.size()));
}

void SerialComm::OnError(QSerialPort::SerialPortError error) {
    // The device went away (unplugged adapter, peer of a pseudo-terminal closed). QSerialPort keeps
    // reporting a failed read at every turn of the loop, so the port must be closed, or every wait
    // would spin. Close after QSerialPort has finished reporting, and only the port that failed,
    // not one opened since.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::WriteError)
        return;
    const uint64_t failed = m_generation;
    QMetaObject::invokeMethod(
        &m_idleTimer,
        [this, failed] {
            if (m_generation == failed && m_port.isOpen()) StopComm();
        },
        Qt::QueuedConnection);
}

}  // namespace qxr
