#include "platform/qt/SerialComm.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/AppError.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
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
// How often a drain looks at the kernel's output queue.
constexpr int kDrainPollMs = 1;

std::string Text(const QString& text) { return text.toLocal8Bit().toStdString(); }

#ifdef Q_OS_WIN
constexpr WORD kXonLimitBytes = 500;
constexpr WORD kXoffLimitBytes = 500;
#endif

}  // namespace

SerialComm::SerialComm(NameResolver resolver)
    : m_resolver(std::move(resolver)),
      m_cutter([this](const uint8_t* data, uint16_t length) { DeliverChunk(data, length); }) {
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setTimerType(Qt::PreciseTimer);  // a coarse timer may end a chunk a few ms early
    m_idleTimer.setInterval(static_cast<int>(kChunkIdleMs));
    QObject::connect(&m_idleTimer, &QTimer::timeout, &m_idleTimer, [this] { OnIdle(); });
    m_handOnTimer.setSingleShot(true);
    m_handOnTimer.setInterval(0);
    QObject::connect(&m_handOnTimer, &QTimer::timeout, &m_handOnTimer, [this] { OnHandOn(); });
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

std::string SerialComm::Cause(const std::string& location, const std::string& detail) const {
    const std::string name = PortDisplayName(m_name);
    // On Windows the name is the device; saying it twice helps nobody.
    if (location.empty() || location == m_name || location == name) return name + ": " + detail;
    return name + " (" + location + "): " + detail;
}

void SerialComm::FailOpening(const char* message, const std::string& location, const std::string& detail) {
    throw AppError(std::string(message) + "\n" + Cause(location, detail));
}

void SerialComm::StartComm() {
    StopComm();  // opening again takes up the current name
    const std::string location = SystemLocation();
#ifndef Q_OS_WIN
    if (location.empty()) FailOpening(kOpenFailed, location, "no device is known by this name");
    struct stat info {};
    if (::stat(location.c_str(), &info) != 0) {
        // The system's words alone ("No such file or directory") do not say what is wrong.
        const int error = errno;
        const bool absent = error == ENOENT || error == ENODEV || error == ENXIO || error == ENOTDIR;
        FailOpening(kOpenFailed, location,
                    std::string(absent ? "the device is not there" : "the device cannot be looked up") +
                        " (" + std::strerror(error) + ")");
    }
    if (S_ISDIR(info.st_mode)) FailOpening(kNotCommHandle, location, "a folder, not a serial device");
    if (S_ISREG(info.st_mode)) FailOpening(kNotCommHandle, location, "a file, not a serial device");
    if (!S_ISCHR(info.st_mode)) FailOpening(kNotCommHandle, location, "not a serial device");
    // Asked before opening, with the rights the opening uses: QSerialPort reports a refused
    // opening and a port in use alike.
    if (::faccessat(AT_FDCWD, location.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        const std::string words = std::string(" (") + std::strerror(error) + ")";
        if (error == EACCES || error == EPERM)
            FailOpening(kOpenFailed, location,
                        "no permission to use it" + words +
                            "; the user must be in the dialout group to use serial ports");
        FailOpening(kOpenFailed, location, "it cannot be used" + words);
    }
#endif
    // QSerialPort opens exclusively: a lock file, and TIOCEXCL on Linux.
    m_port.setPortName(QString::fromLocal8Bit(location.c_str()));
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port.error();
        const std::string reason = Text(m_port.errorString());
        m_port.clearError();
        switch (error) {
            case QSerialPort::UnsupportedOperationError:
                // A character device that is no terminal refuses the terminal calls.
                FailOpening(kNotCommHandle, location, "not a serial device (" + reason + ")");
            case QSerialPort::PermissionError:
                // Access itself was checked above; what is refused now is a port someone holds (its
                // lock file, or TIOCEXCL). On Windows a port in use is refused this way too.
                FailOpening(kOpenFailed, location, "in use by another program; close it there first");
            default:
                FailOpening(kOpenFailed, location, "the system refused to open it (" + reason + ")");
        }
    }
    try {
        ApplyLineSettings(location);
    } catch (...) {
        m_port.close();
        m_port.clearError();
        throw;
    }
    m_port.clear(QSerialPort::AllDirections);
    m_openLocation = location;
    ++m_generation;
}

void SerialComm::ApplyLineSettings(const std::string& location) {
    const bool applied = m_port.setBaudRate(static_cast<qint32>(m_baud)) &&
                         m_port.setDataBits(QSerialPort::Data8) && m_port.setParity(QSerialPort::NoParity) &&
                         m_port.setStopBits(QSerialPort::OneStop) &&
                         m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!applied)
        FailOpening(kOpenFailed, location,
                    "the line settings at " + std::to_string(m_baud) + " baud were refused (" +
                        Text(m_port.errorString()) + ")");
    // A pseudo-terminal has no modem lines and refuses these; the line works without them.
    m_port.setDataTerminalReady(false);
    m_port.setRequestToSend(true);
    m_port.clearError();

#ifdef Q_OS_WIN
    const HANDLE handle = m_port.handle();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) FailOpening(kOpenFailed, location, "the line settings cannot be read");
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
    if (!SetCommState(handle, &dcb)) FailOpening(kOpenFailed, location, "the line settings were refused");
#else
    // QSerialPort offers XON/XOFF only for both directions, so set input-only flow control on the
    // terminal itself. The 500-byte thresholds of the Windows driver have no equivalent here: the
    // Linux tty layer sends XOFF and XON at thresholds of its own.
    termios tio{};
    if (tcgetattr(m_port.handle(), &tio) != 0)
        FailOpening(kNotCommHandle, location, std::string("not a terminal (") + std::strerror(errno) + ")");
    tio.c_iflag |= IXOFF;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXANY | INPCK | PARMRK | ISTRIP);
    tio.c_cc[VSTART] = kXonChar;
    tio.c_cc[VSTOP] = kXoffChar;
    if (tcsetattr(m_port.handle(), TCSANOW, &tio) != 0)
        FailOpening(kOpenFailed, location,
                    std::string("the line settings were refused (") + std::strerror(errno) + ")");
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
    m_handOnTimer.stop();
    m_cutter.Clear();  // bytes still waiting belong to the closed line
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

bool SerialComm::DrainOutput(uint32_t maxWaitMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    const auto leftMs = [&] { return static_cast<qint64>(maxWaitMs) - elapsed.elapsed(); };
    // First out of QSerialPort's queue into the driver...
    while (m_port.isOpen() && m_port.bytesToWrite() > 0) {
        if (leftMs() <= 0) return false;
        m_port.waitForBytesWritten(static_cast<int>(leftMs()));
    }
    if (!m_port.isOpen()) return false;
#ifdef Q_OS_WIN
    // ...then out of the driver's queue onto the line, watched so the wait keeps its bound:
    // FlushFileBuffers would wait without one on a device that stopped taking bytes.
    const HANDLE handle = m_port.handle();
    COMSTAT status{};
    DWORD errors = 0;
    while (ClearCommError(handle, &errors, &status) && status.cbOutQue > 0) {
        if (leftMs() <= 0) return false;
        QThread::msleep(kDrainPollMs);
    }
    return true;
#else
    // ...then out of the driver's queue onto the line, watched so the wait keeps its bound; tcdrain
    // is left only the last characters in the UART itself.
    const int fd = m_port.handle();
    int queued = 0;
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (leftMs() <= 0) return false;
        QThread::msleep(kDrainPollMs);
    }
    return ::tcdrain(fd) == 0;
#endif
}

void SerialComm::OnReadyRead() {
    // The chunk rule's 100 ms count from the last byte; a whole frame does not wait for them.
    m_idleTimer.start();
    const QByteArray bytes = m_port.readAll();
    m_cutter.Append(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    // QSerialPort does not signal readyRead again while a readyRead slot runs, and a handler may
    // wait inside for the next reply (a message box, the second link). So frames are handed on
    // from the next turn of the event loop.
    m_handOnTimer.start();
}

void SerialComm::OnHandOn() {
    m_cutter.HandOnDue();
    if (!m_cutter.Waiting()) m_idleTimer.stop();
}

void SerialComm::OnIdle() { m_cutter.LineQuiet(); }

void SerialComm::OnError(QSerialPort::SerialPortError error) {
    // The device went away (unplugged adapter, peer of a pseudo-terminal closed). QSerialPort keeps
    // reporting a failed read at every turn of the loop, so the port must be closed, or every wait
    // would spin. Close after QSerialPort has finished reporting, and only the port that failed,
    // not one opened since; then tell the owner once, so it need not wait for its time-outs.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::WriteError)
        return;
    const uint64_t failed = m_generation;
    const std::string reason =
        Cause(m_openLocation, "the device went away (" + Text(m_port.errorString()) + ")");
    QMetaObject::invokeMethod(
        &m_idleTimer,
        [this, failed, reason] {
            if (m_generation != failed || !m_port.isOpen()) return;
            StopComm();
            ReportPortLost(reason);
        },
        Qt::QueuedConnection);
}

}  // namespace qxr
