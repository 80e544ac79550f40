// qxr-flash ports: which COM name is which device, so the bench never has to guess.
#include <iostream>
#include <variant>

#include "cli/CliCommand.h"
#include "cli/HelpText.h"
#include "cli/OptionParser.h"
#include "cli/PortList.h"
#include "config/IniFile.h"
#include "config/PortNames.h"
#include "config/StartupConfig.h"

namespace qxr::cli {
int RunPorts(CommandArgs args) {
    const auto parsed = ParseCommandLine(args, Command::Ports);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        // The list takes no words, so an option it does not know is said as any other stray argument.
        std::cerr << UsageErrorText(Command::Ports, error->kind == UsageError::Kind::UnknownOption
                                                        ? "unknown argument \"" + error->argument + "\""
                                                        : error->message);
        return kExitUsage;
    }
    const ParsedArgs& options = std::get<ParsedArgs>(parsed);
    if (options.Help()) {
        std::cout << CommandHelp(Command::Ports);
        return kExitOk;
    }
    if (!options.Words().empty()) {
        std::cerr << UsageErrorText(Command::Ports, "unknown argument \"" + options.Words().front() + "\"");
        return kExitUsage;
    }
    const bool json = options.Has("--json");
    const bool namesOnly = options.Has("--names");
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
