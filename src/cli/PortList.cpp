/*
 * Builds what the ports command shows. NamePorts merges the system's ports with [devices] entries
 * missing from them, gives each the COM name that opens it, and orders them. PortTable and
 * PortJsonLines then render that one list, and both use UsbIdText, so the ID reads the same in
 * either form. SystemSerialPorts gathers the platform's listing, with each port's busy state and
 * stable name.
 */
#include "cli/PortList.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "record/JsonLine.h"
#include "record/TextTable.h"

namespace qxr::cli {
namespace {

// The device and busy cells skip this, since they are never empty.
std::string Cell(const std::string& text) { return text.empty() ? "-" : text; }

std::string Hex4(uint16_t value) {
    char text[8];
    // Four lowercase hex digits, zero-padded: 0x403 becomes "0403".
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

}  // namespace

std::vector<ListedPort> NamePorts(const std::vector<SerialPortEntry>& devices, const PortNames& names,
                                  const std::function<bool(const std::string&)>& deviceExists) {
    std::vector<SerialPortEntry> all = devices;
    for (const auto& [name, device] : names.GetOverrides()) {
        // Devices are matched by path, so an override for a device the system already lists is not
        // added a second time.
        const bool known = std::any_of(all.begin(), all.end(), [&](const SerialPortEntry& e) {
            return e.device == device;
        });
        // Only entries with a COM name and a device that exists are added; busy is checked here
        // because these entries do not come from SystemSerialPorts.
        if (!known && ComPortNumber(name) && deviceExists(device)) {
            SerialPortEntry entry;
            entry.device = device;
            entry.busy = HeldByAnotherProgram(device);
            all.push_back(entry);
        }
    }
    std::vector<std::pair<uint32_t, ListedPort>> named;
    std::vector<ListedPort> unnamed;
    for (const SerialPortEntry& entry : all) {
        if (const auto number = names.ComNumberOpening(entry.device))
            named.push_back({*number, {"COM" + std::to_string(*number), entry}});
        else
            unnamed.push_back({"", entry});
    }
    // The sort key is the number, so COM3 comes before COM10. Being stable, it keeps listing order
    // among devices with the same number.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ListedPort> ports;
    for (auto& [number, port] : named) ports.push_back(std::move(port));
    // Devices with no COM name go last, in the order they were listed.
    for (ListedPort& port : unnamed) ports.push_back(std::move(port));
    return ports;
}

std::string UsbIdText(const SerialPortEntry& entry) {
    // Both IDs are needed. One alone gives "", which the table shows as "-".
    if (!entry.vendorId || !entry.productId) return "";
    return Hex4(*entry.vendorId) + ":" + Hex4(*entry.productId);
}

std::string PortTable(const std::vector<ListedPort>& ports) {
    TextTable table({{"port"}, {"device"}, {"stable"}, {"usb"}, {"serial"}, {"description"}, {"busy"}});
    for (const ListedPort& port : ports)
        table.AddRow({Cell(port.comName), port.entry.device, Cell(port.entry.stableName), Cell(UsbIdText(port.entry)),
                      Cell(port.entry.serialNumber), Cell(port.entry.description), port.entry.busy ? "yes" : "no"});
    return table.Text();
}

std::string PortJsonLines(const std::vector<ListedPort>& ports) {
    std::string text;
    for (const ListedPort& port : ports) {
        JsonLine line;
        line.Text("port", port.comName).Text("device", port.entry.device).Text("stable", port.entry.stableName);
        line.Text("usb", UsbIdText(port.entry));
        line.Text("serial", port.entry.serialNumber)
            .Text("description", port.entry.description)
            .Bool("busy", port.entry.busy);
        // Each object ends with its own newline, so an empty list gives "".
        text += line.Str() + "\n";
    }
    return text;
}

std::vector<SerialPortEntry> SystemSerialPorts() {
    std::vector<SerialPortEntry> ports;
    const std::vector<SerialPortInfo> listed = ListSerialPorts();
    for (const SerialPortInfo& info : listed)
        ports.push_back({info.device, info.vendorId, info.productId, info.serialNumber, info.description,
                         HeldByAnotherProgram(info.device), StableNameOf(info, listed)});
    return ports;
}

}  // namespace qxr::cli
