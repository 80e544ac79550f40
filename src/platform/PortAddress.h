#pragma once
// A port as the program reaches it: the name a person knows it by and records ("COM7"), and the
// device that is opened for it (/dev/ttyUSB0 on Linux, \\.\COM7 on Windows). A front end resolves
// the name once, where it reads it, and hands the address on as it is: the port opens its device
// and names itself by its name, and neither is ever worked out again from the other.
#include <string>
#include <string_view>

namespace qxr {

// Windows' device namespace: two backslashes, a point, a backslash. "\\.\COM10" opens COM10 where
// the bare name would not.
inline constexpr std::string_view kDeviceNamespacePrefix = "\\\\.\\";

// The name without the device namespace in front: "\\.\COM7" is COM7; anything else stays as it is.
constexpr std::string_view WithoutDeviceNamespace(std::string_view name) {
    if (name.starts_with(kDeviceNamespacePrefix)) name.remove_prefix(kDeviceNamespacePrefix.size());
    return name;
}

struct PortAddress {
    std::string name;    // what the person sees and records: COM7, or a device path that has no COM name
    std::string device;  // what is opened; empty when the name opens nothing here
    // The stable form it came from (usb:SERIAL, a /dev/serial link) when its device may be another
    // one after the adapter is plugged in again; that form is resolved again then. Empty for a name
    // that always opens the same device.
    std::string resolvedFrom = {};
    // Why the name opens nothing, where that says more than "no such port" (an adapter serial
    // number that no port or two ports have).
    std::string problem = {};

    // The device in the person's words: on Windows without the namespace, so COM7's device reads COM7.
    std::string DeviceShown() const { return std::string(WithoutDeviceNamespace(device)); }

    bool operator==(const PortAddress&) const = default;
};

}  // namespace qxr
