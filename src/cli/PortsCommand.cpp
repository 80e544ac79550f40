// qxr-flash ports: which COM name is which device, so the bench never has to guess.
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/PortList.h"
#include "config/IniFile.h"
#include "config/PortNames.h"
#include "config/StartupConfig.h"

namespace qxr::cli {
namespace {

constexpr const char* kPortsUsage =
    "usage: qxr-flash ports [--json | --names]\n"
    "Lists every serial port: the COM name the program opens it by (from [devices] of config.ini, else\n"
    "the fixed table: COM1-32 ttyS0-31, COM33-64 ttyUSB0-31, COM65-96 ttyACM0-31), the device, the\n"
    "USB vendor:product ID, the serial number, the description, and whether another program holds it.\n\n"
    "  --json    one JSON object a port, one a line\n"
    "  --names   the COM names only, one a line (for shell completion)\n"
    "  --help    show this text\n"
    "exit status: 0 done, 2 wrong usage\n";

}  // namespace

int RunPorts(CommandArgs args) {
    bool json = false;
    bool namesOnly = false;
    for (std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << kPortsUsage;
            return kExitOk;
        }
        if (arg == "--json") {
            json = true;
        } else if (arg == "--names") {
            namesOnly = true;
        } else {
            std::cerr << "qxr-flash ports: unknown argument \"" << arg << "\"\nusage: qxr-flash ports [--json | --names]\n";
            return kExitUsage;
        }
    }
    if (json && namesOnly) {
        std::cerr << "qxr-flash ports: --json and --names exclude each other\n";
        return kExitUsage;
    }
    const PortNames names = PortNames::FromIni(IniFile(ToolConfigPath()));
    const std::vector<ListedPort> ports = NamePorts(SystemSerialPorts(), names, SerialDeviceExists);
    if (namesOnly) {
        for (const ListedPort& port : ports)
            if (!port.comName.empty()) std::cout << port.comName << '\n';
    } else if (json) {
        std::cout << PortJsonLines(ports);
    } else {
        std::cout << PortTable(ports);
    }
    return kExitOk;
}

}  // namespace qxr::cli
