#pragma once
// Which ports a command works on: the --port values (COM names, usb:SERIAL, device paths) checked against
// config.ini and the machine, or [com] port of config.ini when none is given. Never a port the
// user did not name.
#include <string>
#include <variant>
#include <vector>

#include "cli/FlashOptions.h"
#include "cli/PortSession.h"

namespace qxr {
class IniFile;
class PortNames;
}

namespace qxr::cli {

// The text when no port is given anywhere.
constexpr char kNoPortText[] = "no port: give --port COMn or set [com] port in config.ini";

// The targets in the order given, numbered from 0. A name that is neither a COM name nor a device
// path (nor a [devices] entry) is a usage error that lists the ports there are.
std::variant<std::vector<PortTarget>, UsageError> ChoosePorts(const std::vector<std::string>& given,
                                                              const IniFile& ini);

// The address as reports show it: its name, and its device in the person's words.
PortLabel LabelOf(const PortAddress& address);

// "COM1, COM33" or "none found": the ports of this machine, for a message.
std::string ExistingPortsText(const IniFile& ini);

// The port's opening outcome; when it failed because the port's device is not on the machine
// (COM40 with no /dev/ttyUSB7), the cause goes on with the ports there are, as for a name that
// maps to no device: "COM40 (/dev/ttyUSB7): No such file or directory; the ports here: COM7".
Outcome WithPortsHere(Outcome opened, const PortTarget& target);
// The address of a port found by a stable form (usb:SERIAL, a /dev/serial link) as that form
// resolves now (with the [devices] of qxr-flash's config.ini): the adapter may come back as another
// device. Any other address as it is.
PortAddress AddressNow(const PortAddress& address, const PortNames& names);
PortAddress AddressNow(const PortAddress& address);
// The port's device is on the machine now.
bool TargetDeviceExists(const PortTarget& target);

}  // namespace qxr::cli
