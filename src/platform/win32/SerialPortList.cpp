// Windows: the ports class of SetupAPI (friendly name, hardware id, instance serial number), the
// registry's SERIALCOMM map when SetupAPI has none (wine), and the COM names among the DOS devices,
// which also hold a port mapped after the system started (wine's dosdevices links; virtual ports).
#include "platform/SerialPortList.h"

#include <windows.h>
// clang-format off
#include <setupapi.h>
#include <devguid.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/PortAddress.h"

namespace qxr {
namespace {

// The length WideCharToMultiByte reports counts the terminator, so L"COM3" gives 5 and a 4-byte
// string; 0 (a failure) and 1 (an empty text) both give an empty result.
std::string Narrow(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string narrow(static_cast<size_t>(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t buffer[512] = {};
    // The size passed is one wchar_t short of the array, so the zero-filled last element always
    // ends the text; a missing or longer property gives an empty string. For a multi-string such
    // as the hardware ids, Narrow stops at the first zero, so only the first entry is used.
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, reinterpret_cast<BYTE*>(buffer),
                                           sizeof buffer - sizeof(wchar_t), nullptr))
        return {};
    return Narrow(buffer);
}

std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    // Reads PortName from the device's key. A failed open, a failed read or any type but REG_SZ
    // gives an empty name, and the key is closed before either result is returned.
    const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const bool read = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
                          ERROR_SUCCESS &&
                      type == REG_SZ;
    RegCloseKey(key);
    return read ? Narrow(name) : std::string();
}

// "USB\VID_0403&PID_6001&REV_0600": the four hex digits after `tag`.
std::optional<uint16_t> IdAfter(const std::string& hardwareId, const std::string& tag) {
    const size_t at = hardwareId.find(tag);
    if (at == std::string::npos) return std::nullopt;
    const std::string digits = hardwareId.substr(at + tag.size(), 4);
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
    // The size test catches a tag too near the end, where substr gives fewer than four characters.
    // The end test rejects any non-hex character, so "VID_12AB" gives 0x12AB and "VID_12G0" gives
    // nothing.
    if (digits.size() != 4 || end != digits.c_str() + 4) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// A USB device's instance id ends in its serial number: USB\VID_0403&PID_6001\A50285BI.
std::string SerialNumberOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    wchar_t id[512] = {};
    // Passing 511 characters keeps the last array element as a terminator. Only instance ids under
    // the USB enumerator are used, so other ports get no serial number.
    if (!SetupDiGetDeviceInstanceIdW(set, &device, id, 511, nullptr)) return {};
    const std::string text = Narrow(id);
    if (!text.starts_with("USB\\")) return {};
    // The text starts with "USB\" and so always holds a backslash; the serial is everything after
    // the last one.
    const size_t last = text.rfind('\\');
    const std::string serial = text.substr(last + 1);
    // Windows makes up an id with '&' in it for a device that has no serial number.
    return serial.find('&') == std::string::npos ? serial : std::string();
}

std::vector<SerialPortInfo> PortsFromSetupApi() {
    std::vector<SerialPortInfo> ports;
    // DIGCF_PRESENT lists only devices attached now. One SP_DEVINFO_DATA is reused, and the loop
    // ends at the first index SetupDiEnumDeviceInfo rejects.
    const HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        SerialPortInfo port;
        port.device = PortNameOf(set, device);
        // A device with no readable PortName also fails this test and is left out.
        if (!port.device.starts_with("COM")) continue;  // printer ports share the class
        port.description = DeviceProperty(set, device, SPDRP_FRIENDLYNAME);
        const std::string hardwareId = DeviceProperty(set, device, SPDRP_HARDWAREID);
        port.vendorId = IdAfter(hardwareId, "VID_");
        port.productId = IdAfter(hardwareId, "PID_");
        port.serialNumber = SerialNumberOf(set, device);
        ports.push_back(std::move(port));
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

// The data of each SERIALCOMM value is taken as the COM name and the value names are ignored, so
// these entries carry no description, ids or serial number.
std::vector<SerialPortInfo> PortsFromSerialCommMap() {
    std::vector<SerialPortInfo> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        wchar_t value[64] = {};
        // The sizes are set again each round because RegEnumValueW writes back what it stored.
        // nameSize counts characters and valueSize counts bytes, and each is one short of its
        // buffer to keep a terminator.
        DWORD nameSize = 255;
        DWORD valueSize = sizeof value - sizeof(wchar_t);
        DWORD type = 0;
        const LONG read = RegEnumValueW(key, index, name, &nameSize, nullptr, &type,
                                        reinterpret_cast<BYTE*>(value), &valueSize);
        if (read == ERROR_NO_MORE_ITEMS) break;
        // A value that fails, such as one too long for the buffers, is skipped while the index
        // moves on; only ERROR_NO_MORE_ITEMS ends the loop.
        if (read != ERROR_SUCCESS || type != REG_SZ) continue;
        SerialPortInfo port;
        port.device = Narrow(value);
        ports.push_back(std::move(port));
    }
    RegCloseKey(key);
    return ports;
}

// "COM" and a number: the DOS device names that are serial ports.
bool IsComName(const std::wstring& name) {
    // "COM" in any case, then at least one digit: "com7" and "COM12" match, "COM" and "COM1A" do
    // not.
    return name.size() > 3 && _wcsnicmp(name.c_str(), L"COM", 3) == 0 &&
           std::all_of(name.begin() + 3, name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

std::vector<SerialPortInfo> PortsFromDosDevices() {
    std::vector<SerialPortInfo> ports;
    // Every DOS device name, each ending in a zero, the list in two.
    std::wstring names(1 << 16, L'\0');
    // The buffer starts at 65536 characters and doubles while the call reports
    // ERROR_INSUFFICIENT_BUFFER. Any other error, or a failure at 4194304 characters, gives an
    // empty list.
    for (;;) {
        const DWORD length = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
        if (length != 0) {
            // The returned length counts every stored character, zeros included, so the string
            // keeps the whole list.
            names.resize(length);
            break;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() >= (1u << 22)) return ports;
        names.resize(names.size() * 2);
    }
    for (size_t start = 0; start < names.size();) {
        const size_t end = names.find(L'\0', start);
        const std::wstring name = names.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // The empty entry between the last two zeros ends the list.
        if (name.empty()) break;
        if (IsComName(name)) {
            SerialPortInfo port;
            port.device = Narrow(name.c_str());
            ports.push_back(std::move(port));
        }
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return ports;
}

}  // namespace

// Merges three sources. SetupAPI comes first, and the SERIALCOMM map is used only when SetupAPI
// finds no COM port. Every DOS device COM name not yet listed is then added, compared without
// regard to case so "com3" does not duplicate "COM3". The sort compares bytes, so "COM10" comes
// before "COM2".
std::vector<SerialPortInfo> ListSerialPorts() {
    std::vector<SerialPortInfo> ports = PortsFromSetupApi();
    if (ports.empty()) ports = PortsFromSerialCommMap();
    for (SerialPortInfo& extra : PortsFromDosDevices()) {
        const bool listed = std::any_of(ports.begin(), ports.end(), [&](const SerialPortInfo& port) {
            return _stricmp(port.device.c_str(), extra.device.c_str()) == 0;
        });
        if (!listed) ports.push_back(std::move(extra));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
    return ports;
}

bool SerialDeviceExists(const std::string& device) {
    // The name WithoutDeviceNamespace returns is matched, ignoring case, against the device of
    // every listed port; each call runs the full enumeration.
    const std::string name(WithoutDeviceNamespace(device));
    const std::vector<SerialPortInfo> ports = ListSerialPorts();
    return std::any_of(ports.begin(), ports.end(), [&](const SerialPortInfo& port) {
        return _stricmp(port.device.c_str(), name.c_str()) == 0;
    });
}

// Always false. On this platform a port held by another program is only learned when
// SerialLine::Open's CreateFileW is refused with access denied or a sharing violation.
bool HeldByAnotherProgram(const std::string& /*device*/) { return false; }

}  // namespace qxr
