/*
 * Turns the --port names, or the stored [com] port, into numbered targets, and keeps the messages
 * about absent devices in step with the ports the machine has. ChoosePorts resolves each name
 * through PortNames, read from the given ini. For a target whose device is absent, it also stores
 * the present ports, and WithPortsHere adds them if the opening then fails. AddressNow resolves a
 * stable-form address again when the port opens.
 */
#include "cli/PortChoice.h"

#include "config/IniFile.h"
#include "config/PortNames.h"
#include "config/StartupConfig.h"
#include "platform/SerialPortList.h"

namespace qxr::cli {

PortLabel LabelOf(const PortAddress& address) { return {address.name, address.DeviceShown()}; }

std::string ExistingPortsText(const IniFile& ini) {
    const std::vector<std::string> ports = PortNames::FromIni(ini).ListPorts();
    std::string text;
    // The separator goes in only after the first port, so a single port reads "COM7".
    for (const std::string& port : ports) text += (text.empty() ? "" : ", ") + port;
    return text.empty() ? "none found" : text;
}

PortAddress AddressNow(const PortAddress& address, const PortNames& names) {
    // An empty resolvedFrom means the address did not come from a stable form, so there is nothing
    // to resolve again.
    if (address.resolvedFrom.empty()) return address;
    PortAddress now = names.AddressOf(address.resolvedFrom);
    // Reports and records keep the port's first name, so a station's units go on under it.
    now.name = address.name;
    return now;
}

PortAddress AddressNow(const PortAddress& address) {
    if (address.resolvedFrom.empty()) return address;
    return AddressNow(address, PortNames::FromIni(IniFile(ToolConfigPath())));
}

bool TargetDeviceExists(const PortTarget& target) { return SerialDeviceExists(target.address.device); }

Outcome WithPortsHere(Outcome opened, const PortTarget& target) {
    // Only a port error gets the list, and only on a target whose device was missing when chosen
    // and is still missing now.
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
        // The index is the count of targets already accepted, so targets are numbered 0, 1, 2 in
        // the given order.
        target.index = targets.size();
        target.address = names.AddressOf(name);
        // The first name without a device stops the whole choice; the message says where the name
        // came from and prefers PortNames's own problem text.
        if (target.address.device.empty())
            return UsageError{(given.empty() ? "[com] port " : "--port ") + name + ": " +
                              (target.address.problem.empty() ? "no such port; the ports here: " + ExistingPortsText(ini)
                                                              : target.address.problem)};
        target.label = LabelOf(target.address);
        // A present device leaves portsHere empty, and that keeps WithPortsHere from touching its
        // outcome.
        if (!TargetDeviceExists(target)) target.portsHere = ExistingPortsText(ini);
        targets.push_back(std::move(target));
    }
    return targets;
}

}  // namespace qxr::cli
