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
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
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
// The lock file names a port may be held under. QSerialPort (and so a running station) takes the
// name it opened the port by, /dev/ left off and the other slashes made underscores: LCK..ttyUSB0,
// LCK..pts_4, LCK..serial_by-id_usb-FTDI_xyz-if00-port0. UUCP tools such as minicom take the
// device's last name: LCK..ttyUSB0.
std::vector<std::string> LockFileNames(const std::string& device) {
    std::string qtName = device.starts_with("/dev/") ? device.substr(5) : device;
    std::replace(qtName.begin(), qtName.end(), '/', '_');
    std::vector<std::string> names = {"LCK.." + qtName};
    const std::string uucp = "LCK.." + std::filesystem::path(device).filename().string();
    if (uucp != names.front()) names.push_back(uucp);
    return names;
}

// The folders lock files are kept in: the usual ones, and the temporary folder QSerialPort falls
// back to when none of them can be written.
std::vector<std::string> LockFolders() {
    std::vector<std::string> folders = {"/var/lock",       "/run/lock", "/var/spool/locks",
                                        "/var/spool/uucp", "/tmp",      "/var/tmp"};
    if (const char* temp = std::getenv("TMPDIR"); temp && *temp == '/') folders.emplace_back(temp);
    return folders;
}

// A lock file names its owner's pid first (UUCP: as ASCII, as QSerialPort writes it too).
bool LockedByLiveProcess(const std::vector<std::string>& paths) {
    for (const std::string& folder : LockFolders())
        for (const std::string& path : paths)
            for (const std::string& name : LockFileNames(path)) {
                std::ifstream lock(folder + "/" + name);
                long pid = 0;
                if (!(lock >> pid) || pid <= 0 || pid == ::getpid()) continue;
                if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return true;
            }
    return false;
}

// The number of the pseudo-terminal a /dev/pts/N path is, if it is one.
std::optional<long> PseudoTerminalNumber(const std::string& path) {
    constexpr std::string_view kPts = "/dev/pts/";
    if (!path.starts_with(kPts) || path.size() == kPts.size()) return std::nullopt;
    const std::string digits = path.substr(kPts.size());
    if (!std::all_of(digits.begin(), digits.end(), ::isdigit)) return std::nullopt;
    return std::stol(digits);
}

// Whether process `process` holds the master side of pseudo-terminal `number`: it is the device
// behind the terminal (a simulator, a terminal window), not a program that uses the port.
bool HoldsMasterOf(const std::filesystem::path& process, long number) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(process / "fd", ec)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(fd.path(), linkError);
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
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (pid == self || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
        std::error_code fdError;
        bool holds = false;
        // Other users' processes cannot be looked into without the rights; they stay unknown.
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            const auto target = std::filesystem::read_symlink(fd.path(), linkError);
            if (!linkError && target == device) {
                holds = true;
                break;
            }
        }
        if (holds && !(pts && HoldsMasterOf(process.path(), *pts))) return true;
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
    // A port given by a link (/dev/serial/by-id/..., a [devices] entry pointing at one) is held
    // under either name, and open under the device it leads to.
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(device, ec);
    const std::string real = ec ? device : resolved.string();
    if (LockedByLiveProcess({device, real})) return true;
    return OpenByOtherProcess(real);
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
