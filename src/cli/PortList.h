#pragma once
// The serial ports of this machine as qxr-flash ports shows them: the COM name the program knows
// each by, the device, the stable name that finds it after re-plugging, the USB vendor:product ID
// and serial number, the description, and whether another program holds it.
#include <optional>
#include <string>
#include <vector>

#include "config/PortNames.h"
#include "platform/SerialPortList.h"

namespace qxr::cli {

struct SerialPortEntry {
    std::string device;  // /dev/ttyUSB0
    std::optional<uint16_t> vendorId;
    std::optional<uint16_t> productId;
    std::string serialNumber;
    std::string description;
    bool busy = false;
    std::string stableName;  // usb:A10KX3ZQ or a by-path link: --port finds it there after re-plugging
};

struct ListedPort {
    std::string comName;  // empty: no COM name opens it
    SerialPortEntry entry;
};

// Each device under the COM name that opens it ([devices] first, then the fixed table), ordered
// by COM number; devices without one come last. `devices` are the system's serial ports; the
// [devices] entries whose device exists and is not among them (a pseudo-terminal) are added.
std::vector<ListedPort> NamePorts(const std::vector<SerialPortEntry>& devices, const PortNames& names,
                                  const std::function<bool(const std::string&)>& deviceExists);

// "0403:6001", or "" without a USB ID.
std::string UsbIdText(const SerialPortEntry& entry);
// The table, a heading first; "-" in an empty cell.
std::string PortTable(const std::vector<ListedPort>& ports);
// One JSON object a port, one a line.
std::string PortJsonLines(const std::vector<ListedPort>& ports);

// The system's serial ports, with whether another program holds each (HeldByAnotherProgram).
std::vector<SerialPortEntry> SystemSerialPorts();

}  // namespace qxr::cli
