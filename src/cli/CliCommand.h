#pragma once
// One subcommand of qxr-flash. A new subcommand is a function of this shape, a row in the table of
// FlashMain.cpp and one in the command table (CommandTable.cpp).
#include <filesystem>
#include <span>
#include <string_view>

#include "cli/OptionTable.h"

namespace qxr::cli {

// Exit codes shared by every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the command ran and the answer is no (or it could not finish)
constexpr int kExitUsage = 2;   // the command line is wrong
// flash only; with several ports the highest code of any port is the program's.
constexpr int kExitImageRefused = 3;     // the image is not one the product may be given
constexpr int kExitPortUnavailable = 4;  // a port could not be opened
// flash and station: a run's record could not be written to updates.log, whatever the run's own
// outcome. Above the others, as an update nobody can trace is a fault of its own.
constexpr int kExitNotRecorded = 5;
// station: a port stopped after its failures in a row (--max-fails): its fixture wants a look.
constexpr int kExitPortStopped = 6;
constexpr int kExitCancelled = 130;      // Ctrl-C: the shell's code for a run ended by SIGINT

using CommandArgs = std::span<const std::string_view>;

// A command that reads its arguments itself against the option table.
constexpr size_t kOptionArguments = static_cast<size_t>(-1);

// How FlashMain runs a command of the command table (CommandTable.cpp), which holds its name,
// usage line and help.
struct CliCommand {
    Command command;
    size_t argumentCount;  // exact number of arguments after the name, or kOptionArguments
    int (*run)(CommandArgs args);
};

// Where updates.log is for the command line: the current folder when it already holds one (the
// program runs there), else the user's data folder, so a run never leaves a file in a folder that
// had none.
std::filesystem::path RecordFolder();

int RunConvert(CommandArgs args);
int RunCheck(CommandArgs args);
int RunFlash(CommandArgs args);
int RunStation(CommandArgs args);
int RunPorts(CommandArgs args);
int RunInfo(CommandArgs args);
int RunEncryption(CommandArgs args);
int RunTest(CommandArgs args);
int RunLog(CommandArgs args);

}  // namespace qxr::cli
