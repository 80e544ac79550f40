// qxr-flash: the firmware image tools of qxr-update on the command line, and a headless update.
#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/CommandTable.h"
#include "cli/Console.h"
#include "cli/HelpText.h"

namespace qxr::cli {
namespace {

constexpr std::array kCommands = {
    CliCommand{Command::Convert, kOptionArguments, RunConvert},
    CliCommand{Command::Check, 1, RunCheck},
    CliCommand{Command::Flash, kOptionArguments, RunFlash},
    CliCommand{Command::Station, kOptionArguments, RunStation},
    CliCommand{Command::Ports, kOptionArguments, RunPorts},
    CliCommand{Command::Info, kOptionArguments, RunInfo},
    CliCommand{Command::Encryption, kOptionArguments, RunEncryption},
    CliCommand{Command::Test, kOptionArguments, RunTest},
    CliCommand{Command::Log, kOptionArguments, RunLog},
    CliCommand{Command::Job, kOptionArguments, RunJob},
};

void PrintUsage(std::ostream& out) {
    out << "usage: qxr-flash COMMAND ARGUMENTS...\n\ncommands:\n";
    for (const CommandRow& command : AllCommands())
        out << "  " << command.name << ' ' << command.synopsis << "\n      " << command.summary << '\n';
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
    const CommandRow* row = FindCommand(args[0]);
    for (const auto& command : kCommands) {
        if (!row || command.command != row->command) continue;
        // --help after a command: its own help, whatever else stands there.
        if (std::any_of(args.begin() + 1, args.end(),
                        [](std::string_view arg) { return arg == "--help" || arg == "-h"; })) {
            std::cout << CommandHelp(row->command);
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
            std::cerr << UsageLine(row->command) << '\n';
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
