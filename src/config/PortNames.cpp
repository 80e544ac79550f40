/*
 * Turns the names a person gives a port into the device it opens, and back into the COM name a
 * device goes by. AddressOf chooses a route by the form of the name: usb: serial numbers are
 * matched against the listed ports, Linux links are resolved to their target, device paths open
 * themselves, and all other names go through DevicePath. DevicePath and ComNumberOpening share the
 * [devices] overrides, held in file order, and the fixed family table. A device therefore goes by
 * a COM number only when looking that number up opens the same device. ComNamesOf and ListPorts
 * build the port list by the same rule.
 */
#include "config/PortNames.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <set>

#include "config/IniFile.h"
#include "platform/SerialPortList.h"


namespace qxr {

namespace {

// Each family covers this many consecutive COM numbers, so firstCom values of 1, 33 and 65 leave
// no gap or overlap: COM33 is /dev/ttyUSB0 and COM64 is /dev/ttyUSB31.
constexpr uint32_t kPortsPerFamily = 32;

struct DeviceFamily {
    std::string_view prefix;
    uint32_t firstCom;
};
// Both directions search this table in order; a prefix must be followed by a plain index below
// kPortsPerFamily, so /dev/ttyS40 has no COM number.
constexpr DeviceFamily kFamilies[] = {
    {"/dev/ttyS", 1},
    {"/dev/ttyUSB", 33},
    {"/dev/ttyACM", 65},
};

// Decimal digits without sign or leading zero.
std::optional<uint32_t> PlainNumber(std::string_view digits) {
    // Nine digits at most keep the value below 10^9, inside uint32_t, so from_chars cannot
    // overflow; "" and "007" are refused, so each number has one spelling.
    if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    // from_chars stops at the first non-digit, so checking ptr rejects trailing text such as "7a"
    // that would otherwise read as 7.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::string ComName(uint32_t number) { return "COM" + std::to_string(number); }

bool SameLetters(std::string_view a, std::string_view b) {
    // Only ASCII capitals are folded; every other byte, UTF-8 included, must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// On Windows COM7 and \\.\COM7 are one device.
bool SameDevice(std::string_view a, std::string_view b) {
    return WithoutDeviceNamespace(a) == WithoutDeviceNamespace(b);
}

bool StartsWithLetters(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameLetters(text.substr(0, prefix.size()), prefix);
}

// The device a listed port is opened by.
std::string OpenedDevice(const SerialPortInfo& port) {
#ifdef _WIN32
    return std::string(kDeviceNamespacePrefix) + port.device;
#else
    return port.device;
#endif
}

#ifndef _WIN32
bool IsDevicePath(std::string_view name) { return name.starts_with('/'); }

// Any error, such as a missing path, counts as not a link instead of throwing.
bool IsLink(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_symlink(path, ec);
}
#endif

}  // namespace

std::optional<uint32_t> ComPortNumber(std::string_view text) {
    // Fewer than four characters cannot hold COM and a digit; this check also keeps the loop below
    // inside the text.
    if (text.size() < 4) return std::nullopt;
    for (size_t i = 0; i < 3; ++i) {
        // OR with 0x20 lowercases a capital; only 'C' or 'c', 'O' or 'o' and 'M' or 'm' land on
        // these letters, so no other byte passes.
        if ((text[i] | 0x20) != "com"[i]) return std::nullopt;
    }
    // So "com7" gives 7, while "COM07" and "COM7x" give nothing.
    return PlainNumber(text.substr(3));
}

std::string DeviceForComNumber(uint32_t number) {
    for (const DeviceFamily& family : kFamilies) {
        // Example: 40 falls in [33, 65), so it gives /dev/ttyUSB7.
        if (number >= family.firstCom && number < family.firstCom + kPortsPerFamily)
            return std::string(family.prefix) + std::to_string(number - family.firstCom);
    }
    return {};
}

std::optional<uint32_t> ComNumberForDevice(std::string_view path) {
    for (const DeviceFamily& family : kFamilies) {
        // The prefix must match exactly, case included, unlike the COM name checks.
        if (path.substr(0, family.prefix.size()) != family.prefix) continue;
        const auto index = PlainNumber(path.substr(family.prefix.size()));
        // Example: /dev/ttyACM3 gives 65 + 3 = 68; /dev/ttyACM32 is outside its family and gives
        // no number.
        if (index && *index < kPortsPerFamily) return family.firstCom + *index;
    }
    return std::nullopt;
}

std::string PortNumberFromStored(const std::string& text) {
    // The first three characters are dropped without being checked: "COM12" gives "12" and "XYZ5"
    // gives "5".
    return text.size() < 4 ? std::string() : text.substr(3);
}

std::string StableNameOf(const SerialPortInfo& port, const std::vector<SerialPortInfo>& all) {
    // Both ports of a dual adapter carry its one serial number: that finds neither.
    const auto sameSerial = [&](const SerialPortInfo& other) { return SameLetters(other.serialNumber, port.serialNumber); };
    // The count includes the port itself, so 1 means no other listed port has the number; it
    // ignores case, as AddressOfUsbSerial does.
    if (!port.serialNumber.empty() && std::count_if(all.begin(), all.end(), sameSerial) == 1)
        return std::string(kUsbSerialPrefix) + port.serialNumber;
    return port.byPathLink;
}

PortNames::PortNames(Overrides overrides, PortLister listPorts)
    : m_overrides(std::move(overrides)), m_listPorts(std::move(listPorts)) {
#ifndef _WIN32
    // On Windows a bare name (CNCA0, a virtual pair's end) is what the port opens.
    for (auto& [name, device] : m_overrides) {
        // Every Linux override becomes an absolute path once, here, so later comparisons and opens
        // see full paths: ttyUSB3 becomes /dev/ttyUSB3.
        if (!device.empty() && device.front() != '/') device = "/dev/" + device;
    }
#endif
}

// Uses the default lister, so usb: names are matched against the system's ports.
PortNames PortNames::FromIni(const IniFile& ini) { return PortNames(ini.ReadSection(kDevicesSection)); }

PortAddress PortNames::AddressOf(std::string_view given) const {
    // A namespaced COM name such as \\.\COM7 then takes the same route as COM7.
    const std::string name(WithoutDeviceNamespace(given));
    if (StartsWithLetters(name, kUsbSerialPrefix)) return AddressOfUsbSerial(name);
#ifndef _WIN32
    // A link (/dev/serial/by-id/...) opens the device it leads to now; one that leads nowhere is
    // opened as it is, and fails as an absent device does.
    if (IsDevicePath(name) && IsLink(name)) {
        std::error_code ec;
        const std::filesystem::path device = std::filesystem::canonical(name, ec);
        // The link's own path stays as the stable name, so a later AddressOf resolves it again
        // after the adapter moves.
        return StableAddress(ec ? name : device.string(), name);
    }
    // A device path opens itself; it goes by its COM name where it has one, as the list shows it.
    if (IsDevicePath(name)) {
        const auto number = ComNumberOpening(name);
        // Example: /dev/ttyUSB2 goes by COM35 unless an override sends COM35 elsewhere; /dev/pts/4
        // with no entry goes by its own path.
        return {number ? ComName(*number) : name, name};
    }
#endif
    // Any other text is a COM or [devices] name; its device is empty when neither the overrides
    // nor the table know it.
    return {name, DevicePath(name)};
}

PortAddress PortNames::AddressOfUsbSerial(std::string_view given) const {
    const std::string serial(given.substr(kUsbSerialPrefix.size()));
    const std::string stableName = std::string(kUsbSerialPrefix) + serial;
    // In these results the device stays empty and the last field gives the reason.
    if (serial.empty()) return {stableName, "", "", "no USB serial number after usb:"};
    // The port list is taken afresh on each call, so an adapter plugged into a new socket is found
    // there.
    const std::vector<SerialPortInfo> ports = m_listPorts();
    std::vector<const SerialPortInfo*> matches;
    // Built from every port that has a serial number, not only from matches, so the no-match text
    // lists what is present.
    std::string serialsHere;
    for (const SerialPortInfo& port : ports) {
        // Windows gives the serial number in capitals, as part of the device's instance id.
        if (SameLetters(port.serialNumber, serial)) matches.push_back(&port);
        if (!port.serialNumber.empty())
            serialsHere += (serialsHere.empty() ? "" : ", ") + port.serialNumber + " (" + port.device + ")";
    }
    if (matches.size() == 1) return StableAddress(OpenedDevice(*matches.front()), stableName);
    if (matches.empty())
        return {stableName, "", "",
                "no port has this USB serial number; the serial numbers here: " +
                    (serialsHere.empty() ? std::string("none found") : serialsHere)};
    std::string found;
    // With several matches no device is chosen; every matching device is named, so the person can
    // pick one by its device or its place.
    for (const SerialPortInfo* port : matches) found += (found.empty() ? "" : ", ") + port->device;
    return {stableName, "", "",
            std::to_string(matches.size()) + " ports have this USB serial number: " + found +
                "; name one of them by its device or its place"};
}

PortAddress PortNames::StableAddress(const std::string& device, const std::string& stableName) const {
    // The COM name replaces the stable name only when ComNumberOpening confirms that this COM name
    // opens this very device.
    const auto number = ComNumberOpening(device);
    return {number ? ComName(*number) : stableName, device, stableName, ""};
}

std::string PortNames::DevicePath(std::string_view name) const {
    const std::string_view text = WithoutDeviceNamespace(name);
    const auto entry = std::find_if(m_overrides.begin(), m_overrides.end(),
                                    [&](const auto& override) { return SameLetters(override.first, text); });
#ifdef _WIN32
    // Windows opens a port by its name in the device namespace, which also reaches COM10 and above.
    const std::string_view opened = entry != m_overrides.end() ? std::string_view(entry->second) : text;
    // An override with an empty value opens nothing.
    if (opened.empty()) return {};
    // Stripping before adding the prefix keeps an entry already written as \\.\CNCA0 from getting
    // the prefix twice.
    return std::string(kDeviceNamespacePrefix) + std::string(WithoutDeviceNamespace(opened));
#else
    // An override wins over the fixed table, and an empty override value gives an empty device.
    if (entry != m_overrides.end()) return entry->second;
    const auto number = ComPortNumber(text);
    return number ? DeviceForComNumber(*number) : std::string();
#endif
}

std::optional<uint32_t> PortNames::ComNumberOpening(const std::string& device) const {
    // An override counts only when its name still opens the device, which fails for a later
    // duplicate of a name whose first entry points elsewhere; override names that are not COM
    // names give no number.
    for (const auto& [name, target] : m_overrides)
        if (SameDevice(target, device) && SameDevice(DevicePath(name), device))
            if (const auto number = ComPortNumber(name)) return number;
#ifdef _WIN32
    const auto fixed = ComPortNumber(WithoutDeviceNamespace(device));
#else
    const auto fixed = ComNumberForDevice(device);
#endif
    // The table's number is refused when an override sends that COM name elsewhere: with
    // COM33=/dev/pts/4, /dev/ttyUSB0 has no COM number.
    if (fixed && SameDevice(DevicePath(ComName(*fixed)), device)) return fixed;
    return std::nullopt;
}

std::vector<std::string> PortNames::ComNamesOf(
    const std::vector<std::string>& devices,
    const std::function<bool(const std::string&)>& deviceExists) const {
    // The ordered map gives ascending numbers and keeps the first device emplaced for each number,
    // so overrides come before listed devices.
    std::map<uint32_t, std::string> byNumber;  // COM number -> device it opens
    std::set<std::string> claimed;
    std::set<uint32_t> overridden;
    for (const auto& [name, device] : m_overrides) {
        const auto number = ComPortNumber(name);
        // The number is marked before the existence check, so a later duplicate cannot bring it
        // back even when the first entry's device is missing.
        if (!number || !overridden.insert(*number).second) continue;  // the first entry counts
        if (!device.empty() && deviceExists(device)) {
            byNumber.emplace(*number, device);
            claimed.insert(device);
        }
    }
    for (const std::string& device : devices) {
        if (claimed.count(device)) continue;
        if (const auto number = ComNumberOpening(device)) byNumber.emplace(*number, device);
    }
    std::vector<std::string> names;
    for (const auto& entry : byNumber) names.push_back(ComName(entry.first));
    return names;
}

std::vector<std::string> PortNames::ListPorts() const {
    std::vector<std::string> devices;
    for (const SerialPortInfo& port : m_listPorts()) devices.push_back(port.device);
    // Listed devices count as existing; deviceExists is applied only to override targets.
    return ComNamesOf(devices, SerialDeviceExists);
}

}  // namespace qxr
