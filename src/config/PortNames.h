#pragma once
// Port naming. A person names a port by a COM name such as COM7, as Windows does. On Linux a COM
// name maps to a device by a fixed table (COM1-32 ttyS0-31, COM33-64 ttyUSB0-31, COM65-96
// ttyACM0-31), and the [devices] section of config.ini can point any COM name elsewhere, e.g.
// COM7=/dev/pts/4 for the simulator. On Windows a name opens itself, in the device namespace.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/PortAddress.h"
#include "platform/SerialPortList.h"

namespace qxr {

class IniFile;

inline constexpr const char* kDevicesSection = "devices";
// In front of an adapter's USB serial number: usb:A10KX3ZQ names the port of that adapter in
// whichever socket it is plugged into.
inline constexpr std::string_view kUsbSerialPrefix = "usb:";

// The name that finds `port` again after its adapter is plugged in anew: usb: and its serial
// number when no other port of `all` has that number, else (Linux) its by-path link, which holds
// while the adapter stays in its socket; empty when there is none.
std::string StableNameOf(const SerialPortInfo& port, const std::vector<SerialPortInfo>& all);

// The number of a text "COM<n>" (COM in any case; n decimal without sign or leading zero).
std::optional<uint32_t> ComPortNumber(std::string_view text);
// The device of COM<n> by the fixed table; empty when n is outside it.
std::string DeviceForComNumber(uint32_t number);
// The COM number of a device of the fixed table.
std::optional<uint32_t> ComNumberForDevice(std::string_view path);

// The port number in a stored port text: all of it after "COM", so COM12 gives 12 (start-up used
// to take one character only, which cut two-digit ports). Shorter than 4 characters gives "".
std::string PortNumberFromStored(const std::string& text);

class PortNames {
  public:
    // COM name -> device path, in file order; the first entry for a name counts.
    using Overrides = std::vector<std::pair<std::string, std::string>>;
    // The machine's serial ports; tests give a listing of their own.
    using PortLister = std::function<std::vector<SerialPortInfo>()>;

    PortNames() = default;
    // On Linux a value that is a bare name (ttyUSB3) is a device under /dev; on Windows a bare name
    // (CNCA0) is opened as it is.
    explicit PortNames(Overrides overrides, PortLister listPorts = SystemPorts);
    // The overrides of the [devices] section.
    static PortNames FromIni(const IniFile& ini);

    // The address of a port as a person gives it: a COM name ("COM7", "\\.\COM7", any case) or
    // another [devices] name, opening what it maps to; usb:SERIAL, the listed port whose adapter
    // has that USB serial number; or, on Linux, a device path, opening itself (a link such as
    // /dev/serial/by-id/... the device it leads to now). A port found by a stable form goes by the
    // COM name that opens its device, else by that form, and keeps the form to be resolved again. The
    // device is empty when the name opens nothing. Every way of naming a port is read here, and only
    // here.
    PortAddress AddressOf(std::string_view given) const;
    // The device a COM name or [devices] name opens ("\\.\COM7" or "COM7"): on Linux the [devices]
    // entry or the fixed table, empty for any other text; on Windows the [devices] entry or the
    // name itself, in the device namespace.
    std::string DevicePath(std::string_view name) const;
    // The COM number that opens `device`: a [devices] entry for it, else its place in the fixed
    // table (on Windows its own name, COM7) unless [devices] sends that name elsewhere. The one
    // rule for which COM name a device goes by.
    std::optional<uint32_t> ComNumberOpening(const std::string& device) const;

    // The COM names ("COM" + number, ascending) under which `devices` (existing serial devices)
    // and the overrides whose device exists can be opened.
    std::vector<std::string> ComNamesOf(const std::vector<std::string>& devices,
                                        const std::function<bool(const std::string&)>& deviceExists) const;
    // The COM names of this machine's serial ports.
    std::vector<std::string> ListPorts() const;

    const Overrides& GetOverrides() const { return m_overrides; }

  private:
    static std::vector<SerialPortInfo> SystemPorts() { return ListSerialPorts(); }
    PortAddress AddressOfUsbSerial(std::string_view given) const;
    // `device` under the COM name that opens it, else under `stableName`.
    PortAddress StableAddress(const std::string& device, const std::string& stableName) const;

    Overrides m_overrides;
    PortLister m_listPorts = SystemPorts;
};

}  // namespace qxr
