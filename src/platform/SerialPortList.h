#pragma once
// The serial ports of this machine, as the system lists them: Linux reads /sys/class/tty (the USB
// vendor, product and serial number from sysfs), Windows asks SetupAPI and falls back on the
// registry's SERIALCOMM map (wine lists nothing through SetupAPI). One file per system.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qxr {

struct SerialPortInfo {
    std::string device;  // what opens it: /dev/ttyUSB0 on Linux, COM7 on Windows
    std::optional<uint16_t> vendorId;
    std::optional<uint16_t> productId;
    std::string serialNumber;
    std::string description;
    // Linux: the /dev/serial/by-path link to it, named after the socket the adapter is plugged
    // into; empty elsewhere.
    std::string byPathLink;
};

std::vector<SerialPortInfo> ListSerialPorts();

// A serial device by this name is on the machine now: a character device on Linux, a port the
// system lists on Windows ("COM7" or "\\.\COM7").
bool SerialDeviceExists(const std::string& device);

// Whether another program holds `device`: on Linux a lock file under its name (or that of the
// device a link leads to) names a live process, or a process other than this one has it open; a
// pseudo-terminal is always open at its far end (a simulator holds both sides), and that process
// does not count. Windows tells only by opening the port, which would disturb the product on it:
// false there.
bool HeldByAnotherProgram(const std::string& device);

}  // namespace qxr
