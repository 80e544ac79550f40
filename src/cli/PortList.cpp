#include "cli/PortList.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QSerialPortInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "record/JsonLine.h"

namespace qxr::cli {
namespace {

std::string Cell(const std::string& text) { return text.empty() ? "-" : text; }

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

#ifndef _WIN32
// Lock files as UUCP, minicom and QSerialPort write them: LCK..ttyUSB0 holding the owner's pid.
bool LockedByLiveProcess(const std::string& device) {
    const std::string name = "LCK.." + std::filesystem::path(device).filename().string();
    for (const char* folder : {"/var/lock", "/run/lock", "/tmp"}) {
        std::ifstream lock(std::string(folder) + "/" + name);
        long pid = 0;
        if (!(lock >> pid) || pid <= 0 || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return true;
    }
    return false;
}

bool OpenByOtherProcess(const std::string& device) {
    std::error_code ec;
    const std::string self = std::to_string(::getpid());
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (pid == self || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
        std::error_code fdError;
        // Other users' processes cannot be looked into without the rights; they stay unknown.
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            const auto target = std::filesystem::read_symlink(fd.path(), linkError);
            if (!linkError && target == device) return true;
        }
    }
    return false;
}

#endif

}  // namespace

std::vector<ListedPort> NamePorts(const std::vector<SerialPortEntry>& devices, const PortNames& names,
                                  const std::function<bool(const std::string&)>& deviceExists) {
    std::vector<SerialPortEntry> all = devices;
    for (const auto& [name, device] : names.GetOverrides()) {
        const bool known = std::any_of(all.begin(), all.end(), [&](const SerialPortEntry& e) {
            return e.device == device;
        });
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
        // The COM name that opens this very device: a [devices] entry, else its place in the table
        // unless [devices] sends that name elsewhere.
        std::optional<uint32_t> number;
        for (const auto& [name, device] : names.GetOverrides())
            if (device == entry.device && names.DevicePath(name) == entry.device) {
                number = ComPortNumber(name);
                if (number) break;
            }
        if (!number) {
            const auto fixed = ComNumberForDevice(entry.device);
            if (fixed && names.DevicePath("COM" + std::to_string(*fixed)) == entry.device) number = fixed;
        }
        if (number)
            named.push_back({*number, {"COM" + std::to_string(*number), entry}});
        else
            unnamed.push_back({"", entry});
    }
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ListedPort> ports;
    for (auto& [number, port] : named) ports.push_back(std::move(port));
    for (ListedPort& port : unnamed) ports.push_back(std::move(port));
    return ports;
}

std::string UsbIdText(const SerialPortEntry& entry) {
    if (!entry.vendorId || !entry.productId) return "";
    return Hex4(*entry.vendorId) + ":" + Hex4(*entry.productId);
}

std::string PortTable(const std::vector<ListedPort>& ports) {
    std::vector<std::array<std::string, 6>> rows = {{"port", "device", "usb", "serial", "description", "busy"}};
    for (const ListedPort& port : ports)
        rows.push_back({Cell(port.comName), port.entry.device, Cell(UsbIdText(port.entry)),
                        Cell(port.entry.serialNumber), Cell(port.entry.description),
                        port.entry.busy ? "yes" : "no"});
    std::array<size_t, 6> widths{};
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    std::string table;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += (c ? "  " : "") + row[c];
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size(), ' ');
        }
        table += line + "\n";
    }
    return table;
}

std::string PortJsonLines(const std::vector<ListedPort>& ports) {
    std::string text;
    for (const ListedPort& port : ports) {
        JsonLine line;
        line.Text("port", port.comName).Text("device", port.entry.device).Text("usb", UsbIdText(port.entry));
        line.Text("serial", port.entry.serialNumber)
            .Text("description", port.entry.description)
            .Bool("busy", port.entry.busy);
        text += line.Str() + "\n";
    }
    return text;
}

bool HeldByAnotherProgram(const std::string& device) {
#ifdef _WIN32
    // Windows tells only by opening the port, which would disturb the product on it: unknown.
    (void)device;
    return false;
#else
    if (LockedByLiveProcess(device)) return true;
    return !device.starts_with("/dev/pts/") && OpenByOtherProcess(device);
#endif
}

std::vector<SerialPortEntry> SystemSerialPorts() {
    std::vector<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialPortEntry entry;
        entry.device = info.systemLocation().toStdString();
        if (info.hasVendorIdentifier()) entry.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier()) entry.productId = info.productIdentifier();
        entry.serialNumber = info.serialNumber().toStdString();
        entry.description = info.description().toStdString();
        entry.busy = HeldByAnotherProgram(entry.device);
        ports.push_back(std::move(entry));
    }
    return ports;
}

}  // namespace qxr::cli
