#pragma once
// Port naming. The program names a port "\\.\" plus a text such as COM7, as Windows does. On Linux
// a COM name maps to a device by a fixed table (COM1-32 ttyS0-31, COM33-64 ttyUSB0-31, COM65-96
// ttyACM0-31), and the [devices] section of config.ini can point any COM name elsewhere, e.g.
// COM7=/dev/pts/4 for the simulator. On Windows names pass through unchanged.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/SerialPortList.h"

namespace qxr {

class IniFile;

// "\\.\": two backslashes, a point, a backslash.
inline constexpr std::string_view kDeviceNamespacePrefix = "\\\\.\\";
inline constexpr const char* kDevicesSection = "devices";

// The port's name as the user knows it: the name given to the port without the "\\.\" in front.
std::string PortNameOf(std::string_view commName);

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
    using Resolver = std::function<std::string(const std::string& commName)>;

    PortNames() = default;
    // On Linux a value that is a bare name (ttyUSB3) is a device under /dev; on Windows a bare name
    // (CNCA0) is opened as it is.
    explicit PortNames(Overrides overrides);
    // The overrides of the [devices] section.
    static PortNames FromIni(const IniFile& ini);

    // The device to open for a port name ("\\.\COM7" or "COM7"). Empty when the text is no COM
    // name and has no override: such a name cannot be opened.
    std::string DevicePath(const std::string& commName) const;
    // The COM number that opens `device`: a [devices] entry for it, else its place in the fixed
    // table (on Windows its own name, COM7) unless [devices] sends that name elsewhere.
    std::optional<uint32_t> ComNumberOpening(const std::string& device) const;
    // For the serial port; holds a copy of the overrides.
    Resolver MakeResolver() const;

    // The COM names ("COM" + number, ascending) under which `devices` (existing serial devices)
    // and the overrides whose device exists can be opened.
    std::vector<std::string> ComNamesOf(const std::vector<std::string>& devices,
                                        const std::function<bool(const std::string&)>& deviceExists) const;
    // The COM names of this machine's serial ports.
    std::vector<std::string> ListPorts() const;

    const Overrides& GetOverrides() const { return m_overrides; }

  private:
    Overrides m_overrides;
};

}  // namespace qxr
