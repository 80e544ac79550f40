// qxr-flash: the firmware image tools of qxr-update on the command line, and a headless update.
#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/Console.h"

namespace qxr::cli {
namespace {

constexpr std::array kCommands = {
    CliCommand{"convert", "[--no-check] IN.hex OUT.txt",
               "check IN.hex and write its packet file to OUT.txt; print its byte count", kOptionArguments,
               RunConvert},
    CliCommand{"check", "IN.hex", "run the record check on IN.hex (exit 0 passed, 1 failed)", 1, RunCheck},
    CliCommand{"flash", "--kind N [--port PORT]... [OPTIONS] IN.hex",
               "update one product or several at once with IN.hex, without the window (see flash --help)",
               kOptionArguments, RunFlash, true},
    CliCommand{"station", "--kind N --port PORT [--port PORT]... [OPTIONS] IN.hex",
               "update product after product on every port until Ctrl-C (see station --help)", kOptionArguments,
               RunStation, true},
    CliCommand{"ports", "[--json | --names]",
               "list the serial ports: COM name, device, USB ID, serial number, description, busy",
               kOptionArguments, RunPorts, true},
    CliCommand{"info", "[--port PORT]... [--wait SECONDS] [--json]",
               "link and read each product's update time, version and encryption flag", kOptionArguments,
               RunInfo, true},
    CliCommand{"encryption", "on|off [--port PORT]...", "write each product's encryption flag",
               kOptionArguments, RunEncryption, true},
    CliCommand{"test", "--address N [--port PORT]...", "run the serial port test at module address N",
               kOptionArguments, RunTest, true},
    CliCommand{"log", "[--last N] [--json | --csv]", "print the record of every update (see log --help)",
               kOptionArguments, RunLog, true},
};

void PrintUsage(std::ostream& out) {
    out << "usage: qxr-flash COMMAND ARGUMENTS...\n\ncommands:\n";
    for (const auto& command : kCommands) {
        out << "  " << command.name << ' ' << command.arguments << "\n      " << command.summary << '\n';
    }
    out << "  --version\n      show the program's version\n"
        << "  --help\n      show this text; COMMAND --help shows the command's\n\n"
        << "exit status: 0 done, 1 failed, 2 wrong usage; flash --help lists its own\n";
}

int Main(const std::vector<std::string_view>& args) {
    if (args.empty()) {
        PrintUsage(std::cerr);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintUsage(std::cout);
        return kExitOk;
    }
    if (args[0] == "--version") {
        std::cout << "qxr-flash " QXR_VERSION "\n";
        return kExitOk;
    }
    for (const auto& command : kCommands) {
        if (args[0] != command.name) continue;
        // --help after a command: its own help, whatever else stands there. Commands with a
        // fuller text give it themselves.
        const bool help = std::any_of(args.begin() + 1, args.end(),
                                      [](std::string_view arg) { return arg == "--help" || arg == "-h"; });
        if (help && command.ownHelp) {
            // Asked alone, so no other argument stands in the way of the help.
            static constexpr std::string_view kHelpOnly[] = {"--help"};
            return command.run(CommandArgs(kHelpOnly));
        }
        if (help) {
            std::cout << "usage: qxr-flash " << command.name << ' ' << command.arguments << '\n'
                      << command.summary << '\n';
            return kExitOk;
        }
        // Every command resolves its files and config.ini against the current folder; one that was
        // deleted under the shell would make each of them fail in its own words, or not at all.
        std::error_code cwdError;
        if (std::filesystem::current_path(cwdError).empty() || cwdError) {
            std::cerr << "qxr-flash: the current folder is gone (" << cwdError.message()
                      << "): it was deleted; change to an existing folder and run the command again\n";
            return kExitFailed;
        }
        if (command.argumentCount != kOptionArguments && args.size() - 1 != command.argumentCount) {
            std::cerr << "usage: qxr-flash " << command.name << ' ' << command.arguments << '\n';
            return kExitUsage;
        }
        return command.run(CommandArgs(args).subspan(1));
    }
    std::cerr << "qxr-flash: unknown command \"" << args[0]
              << "\"; usage: qxr-flash COMMAND ARGUMENTS... (see --help)\n";
    return kExitUsage;
}

}  // namespace
}  // namespace qxr::cli

int main(int argc, char** argv) {
    const std::vector<std::string> given = qxr::cli::CommandLineArguments(argc, argv);
    const std::vector<std::string_view> args(given.begin(), given.end());
    try {
        return qxr::cli::Main(args);
    } catch (const std::exception& error) {
        // What no command foresaw is still said in words, never an abort.
        std::cerr << "qxr-flash: " << error.what() << '\n';
        return qxr::cli::kExitFailed;
    }
}
