#include "cli/PortChoice.h"

#include "config/IniFile.h"
#include "config/PortNames.h"
#include "config/StartupConfig.h"

namespace qxr::cli {
namespace {

bool IsDevicePath(const std::string& name) { return !name.empty() && name.front() == '/'; }

// Opens what the COM names map to, and a device path as it is.
PortNames::Resolver PathOrNameResolver(const PortNames& names) {
    return [names](const std::string& commName) {
        const std::string name = PortNameOf(commName);
        return IsDevicePath(name) ? name : names.DevicePath(commName);
    };
}

// A device path is shown by its COM name when it has one, as the window lists it.
std::string NameForDevice(const std::string& path, const PortNames& names) {
    const auto number = names.ComNumberOpening(path);
    return number ? "COM" + std::to_string(*number) : path;
}

}  // namespace

std::string ExistingPortsText(const IniFile& ini) {
    const std::vector<std::string> ports = PortNames::FromIni(ini).ListPorts();
    std::string text;
    for (const std::string& port : ports) text += (text.empty() ? "" : ", ") + port;
    return text.empty() ? "none found" : text;
}

bool TargetDeviceExists(const PortTarget& target) {
    return SerialDeviceExists(target.resolver ? target.resolver(target.commName) : target.label.device);
}

Outcome WithPortsHere(Outcome opened, const PortTarget& target) {
    if (opened.code != OutcomeCode::PortError || target.portsHere.empty() || TargetDeviceExists(target))
        return opened;
    // The cause is the detail's last line; the ports go on it, so every style shows them.
    while (!opened.detail.empty() && opened.detail.back() == '\n') opened.detail.pop_back();
    opened.detail += "; the ports here: " + target.portsHere;
    return opened;
}

std::variant<std::vector<PortTarget>, UsageError> ChoosePorts(const std::vector<std::string>& given,
                                                              const IniFile& ini) {
    const PortNames names = PortNames::FromIni(ini);
    std::vector<std::string> wanted = given;
    if (wanted.empty()) {
        const std::string stored = ini.ReadString("com", "port", "");
        if (stored.empty()) return UsageError{kNoPortText};
        wanted.push_back(stored);
    }
    std::vector<PortTarget> targets;
    for (const std::string& name : wanted) {
        PortTarget target;
        target.index = targets.size();
        target.resolver = PathOrNameResolver(names);
        if (IsDevicePath(name)) {
            target.label = {NameForDevice(name, names), name};
        } else {
            const std::string device = names.DevicePath(name);
            if (device.empty())
                return UsageError{(given.empty() ? "[com] port " : "--port ") + name +
                                  ": no such port; the ports here: " + ExistingPortsText(ini)};
            target.label = {name, device};
        }
        // The label's name opens the same device as what was given, and reads better.
        target.commName =
            kDevicePrefix + (IsDevicePath(name) && target.label.name == name ? name : target.label.name);
        if (!TargetDeviceExists(target)) target.portsHere = ExistingPortsText(ini);
        targets.push_back(std::move(target));
    }
    return targets;
}

}  // namespace qxr::cli
