// Linux: the checks that name what a path is before it is opened, the lock file and TIOCEXCL, and
// the termios settings.
#include "platform/SerialLine.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/posix/PortLockFile.h"

namespace qxr {
namespace {

// Software flow control on input only: we tell the device to pause when our queue fills, but a
// stray 0x13 from the device must never stop our sending.
constexpr cc_t kXonChar = 0x11;
constexpr cc_t kXoffChar = 0x13;
// How often a drain looks at the kernel's output queue.
constexpr auto kDrainPoll = std::chrono::milliseconds(1);

std::string Words(int error) { return std::string(" (") + std::strerror(error) + ")"; }

[[noreturn]] void Fail(const std::string& cause, bool notSerial = false) {
    throw SerialLineError{notSerial, cause};
}

speed_t SpeedOf(uint32_t baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: return B0;
    }
}

// Says what the path is when it is no serial device, in words that tell the user what is wrong;
// the system's own ("No such file or directory") do not.
void CheckIsUsableDevice(const std::string& device) {
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0) {
        const int error = errno;
        const bool absent = error == ENOENT || error == ENODEV || error == ENXIO || error == ENOTDIR;
        Fail(std::string(absent ? "the device is not there" : "the device cannot be looked up") + Words(error));
    }
    if (S_ISDIR(info.st_mode)) Fail("a folder, not a serial device", true);
    if (S_ISREG(info.st_mode)) Fail("a file, not a serial device", true);
    if (!S_ISCHR(info.st_mode)) Fail("not a serial device", true);
    // Asked with the rights the opening uses, so a refusal is told apart from a port in use.
    if (::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            Fail("no permission to use it" + Words(error) +
                 "; the user must be in the dialout group to use serial ports");
        Fail("it cannot be used" + Words(error));
    }
}

constexpr char kInUse[] = "in use by another program; close it there first";

void ApplyLineSettings(int fd, uint32_t baud) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) Fail("not a serial device" + Words(errno), true);
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXANY | INPCK | PARMRK | ISTRIP | ICRNL | INLCR | IGNCR);
    tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = kXonChar;
    tio.c_cc[VSTOP] = kXoffChar;
    // A read with nothing to read must say "not yet", not an end of file that Asio takes for a
    // line that is gone.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = SpeedOf(baud);
    if (speed == B0 || ::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0)
        Fail("the line settings at " + std::to_string(baud) + " baud were refused" + Words(EINVAL));
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        Fail("the line settings at " + std::to_string(baud) + " baud were refused" + Words(errno));
    // A pseudo-terminal has no modem lines and refuses these; the line works without them.
    const int dtr = TIOCM_DTR;
    const int rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &dtr);
    ::ioctl(fd, TIOCMBIS, &rts);
    ::tcflush(fd, TCIOFLUSH);
}

}  // namespace

SerialLine::SerialLine(asio::io_context& context) : m_port(context) {}

SerialLine::~SerialLine() { Close(); }

void SerialLine::Open(const std::string& name, uint32_t baud) {
    Close();
    // A bare name is a device under /dev, as a [devices] entry may give it.
    const std::string device = !name.empty() && name.front() != '/' ? "/dev/" + name : name;
    CheckIsUsableDevice(device);
    if (posix::LockedByLiveProcess({device}, true)) Fail(kInUse);
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Access itself was checked above: what is refused now is a port someone holds.
        if (error == EBUSY || error == EACCES || error == EPERM) Fail(kInUse);
        Fail("the system refused to open it" + Words(error));
    }
    try {
        ApplyLineSettings(fd, baud);
        if (::ioctl(fd, TIOCEXCL) != 0) Fail("the system refused to open it" + Words(errno));
    } catch (...) {
        ::close(fd);
        throw;
    }
    m_claim = posix::TakeLockFile(device);
    asio::error_code error;
    m_port.assign(fd, error);
    if (error) {
        ::close(fd);
        Close();
        Fail("the system refused to open it (" + error.message() + ")");
    }
}

void SerialLine::Close() {
    if (m_port.is_open()) {
        asio::error_code ignored;
        m_port.close(ignored);
    }
    if (!m_claim.empty()) ::unlink(m_claim.c_str());
    m_claim.clear();
}

bool SerialLine::SetRate(uint32_t baud) {
    const int fd = m_port.native_handle();
    termios tio{};
    const speed_t speed = SpeedOf(baud);
    if (speed == B0 || ::tcgetattr(fd, &tio) != 0) return false;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool SerialLine::WaitUntilSent(uint32_t /*baud*/, size_t /*lastWriteBytes*/,
                               std::chrono::steady_clock::time_point deadline) {
    if (!m_port.is_open()) return false;
    // Out of the driver's queue onto the line, watched so the wait keeps its bound; tcdrain is left
    // only the last characters in the UART itself.
    const int fd = m_port.native_handle();
    int queued = 0;
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kDrainPoll);
    }
    return ::tcdrain(fd) == 0;
}

void SerialLine::DropUnsent() {
    if (m_port.is_open()) ::tcflush(m_port.native_handle(), TCOFLUSH);
}

std::string SerialLine::ErrorText(const asio::error_code& error) {
    // A line that ends (the far side of a pseudo-terminal closed, an adapter pulled out) reads as
    // an end of file here; the system's word for that is an input/output error.
    if (error == asio::error::eof) return std::strerror(EIO);
    return error.message();
}

}  // namespace qxr
