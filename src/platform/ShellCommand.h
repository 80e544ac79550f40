#pragma once
// A command line of the user's run through the system's shell (/bin/sh -c on POSIX, cmd.exe /c on
// Windows): running what the user wrote is the point. Values reach it in its environment, never
// pasted into the command's text, so a serial like "A;rm -rf ~" is only ever a value. It gets no
// standard input (the station's scanner stays ours), its output is kept for the caller, and once its
// time is up it is killed with everything it started (its process group; its job object). Never
// throws, and never holds the caller longer than the limit.
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qxr {

// The end of what a command wrote to its standard output and error that is kept.
constexpr size_t kKeptShellOutputBytes = 4096;

enum class ShellCommandEnd {
    Exited,       // with `code`; 0 is success
    Signalled,    // killed by signal `code` (POSIX)
    TimedOut,     // still running when its time was up: killed
    NotFound,     // the shell found no such command (`code`: the shell's status for it)
    CannotStart,  // the shell itself did not start: `cause`
};

struct ShellCommandRequest {
    std::string commandLine;  // UTF-8
    // Added to the program's own environment, replacing a variable of the same name.
    std::vector<std::pair<std::string, std::string>> environment;
    std::chrono::milliseconds timeLimit{0};
};

struct ShellCommandResult {
    ShellCommandEnd end = ShellCommandEnd::CannotStart;
    int code = 0;
    std::string output;  // standard output and error together, their last kKeptShellOutputBytes
    std::string cause;   // CannotStart: the system's reason
};

ShellCommandResult RunShellCommand(const ShellCommandRequest& request) noexcept;

}  // namespace qxr
