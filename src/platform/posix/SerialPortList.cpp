// Linux: the ports under /sys/class/tty that have a device behind them, and who holds one.
#include "platform/SerialPortList.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

#include "platform/posix/PortLockFile.h"

namespace qxr {
namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<uint16_t> HexId(const fs::path& file) {
    const std::string text = FirstLine(file);
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (end == text.c_str() || value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// The built-in UART driver registers every ttyS it might have; only those with a UART behind
// them are ports.
bool UartPresent(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    serial_struct info{};
    const bool present = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return present;
}

// The USB device a tty belongs to: the nearest folder above it that names a vendor.
void ReadUsbFacts(const fs::path& ttyDevice, SerialPortInfo& port) {
    std::error_code ec;
    fs::path folder = fs::canonical(ttyDevice, ec);
    for (int level = 0; !ec && level < 4 && folder.has_relative_path(); ++level, folder = folder.parent_path()) {
        if (!fs::exists(folder / "idVendor", ec)) continue;
        port.vendorId = HexId(folder / "idVendor");
        port.productId = HexId(folder / "idProduct");
        port.serialNumber = FirstLine(folder / "serial");
        port.description = FirstLine(folder / "product");
        return;
    }
}

std::optional<long> PseudoTerminalNumber(const std::string& path) {
    constexpr std::string_view kPts = "/dev/pts/";
    if (!path.starts_with(kPts) || path.size() == kPts.size()) return std::nullopt;
    const std::string digits = path.substr(kPts.size());
    if (!std::all_of(digits.begin(), digits.end(), ::isdigit)) return std::nullopt;
    return std::stol(digits);
}

// Whether process `process` holds the master side of pseudo-terminal `number`: it is the device
// behind the terminal (a simulator, a terminal window), not a program that uses the port.
bool HoldsMasterOf(const fs::path& process, long number) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(process / "fd", ec)) {
        std::error_code linkError;
        const auto target = fs::read_symlink(fd.path(), linkError);
        if (linkError || (target != "/dev/ptmx" && target != "/dev/pts/ptmx")) continue;
        std::ifstream info(process / "fdinfo" / fd.path().filename());
        for (std::string line; std::getline(info, line);)
            if (line.starts_with("tty-index:") && std::atol(line.c_str() + 10) == number) return true;
    }
    return false;
}

// Another process has `device` (a resolved path) open. For a pseudo-terminal the process at its
// master side does not count: it keeps the terminal open for as long as the device is there.
bool OpenByOtherProcess(const std::string& device) {
    std::error_code ec;
    const std::string self = std::to_string(::getpid());
    const std::optional<long> pts = PseudoTerminalNumber(device);
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (pid == self || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
        std::error_code fdError;
        bool holds = false;
        // Other users' processes cannot be looked into without the rights; they stay unknown.
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            if (fs::read_symlink(fd.path(), linkError) == device && !linkError) {
                holds = true;
                break;
            }
        }
        if (holds && !(pts && HoldsMasterOf(process.path(), *pts))) return true;
    }
    return false;
}

// The device each /dev/serial/by-path link leads to, and the link: udev names them after the
// socket, so they hold still while a fixture's adapter stays in its socket.
std::map<std::string, std::string> ByPathLinks() {
    std::map<std::string, std::string> links;
    std::error_code ec;
    for (const auto& link : fs::directory_iterator("/dev/serial/by-path", ec)) {
        std::error_code linkError;
        const fs::path device = fs::canonical(link.path(), linkError);
        if (!linkError) links.emplace(device.string(), link.path().string());
    }
    return links;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts() {
    std::vector<SerialPortInfo> ports;
    const std::map<std::string, std::string> byPath = ByPathLinks();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/class/tty", ec)) {
        const fs::path deviceLink = entry.path() / "device";
        std::error_code linkError;
        if (!fs::exists(deviceLink, linkError)) continue;  // virtual consoles, ptys
        SerialPortInfo port;
        port.device = "/dev/" + entry.path().filename().string();
        const std::string driver = fs::read_symlink(deviceLink / "driver", linkError).filename().string();
        if (driver == "serial8250" && !UartPresent(port.device)) continue;
        ReadUsbFacts(deviceLink, port);
        if (const auto link = byPath.find(port.device); link != byPath.end()) port.byPathLink = link->second;
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
    return ports;
}

bool SerialDeviceExists(const std::string& device) {
    struct stat info {};
    return ::stat(device.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool HeldByAnotherProgram(const std::string& device) {
    // A port given by a link (/dev/serial/by-id/..., a [devices] entry pointing at one) is held
    // under either name, and open under the device it leads to.
    std::error_code ec;
    const fs::path resolved = fs::canonical(device, ec);
    const std::string real = ec ? device : resolved.string();
    if (posix::LockedByLiveProcess({device, real}, false)) return true;
    return OpenByOtherProcess(real);
}

}  // namespace qxr
