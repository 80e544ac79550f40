#pragma once
// The operator's command after each unit (a label printer, the line's MES, a light): run through
// the system's shell with what it needs to know in its environment, time-limited, and its failure
// told in a few words on the port's line. The unit's result stands whatever the command does.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ShellCommand.h"
#include "record/UpdateRecord.h"

namespace qxr::production {

// Long enough for a printer or a network call, short enough that a hung one does not hold the line.
constexpr std::chrono::milliseconds kDefaultResultCommandTimeLimit{30'000};
// What of a failed command's last output line the port's line shows.
constexpr size_t kShownOutputChars = 80;

// What the command is told about the unit.
struct UnitResult {
    std::string port;  // COM name
    std::optional<int> unit;
    std::string serial;   // empty when none was scanned
    bool passed = false;  // PASS or FAIL
    std::string outcome;  // "complete", "failed at packet 7: ...", "cancelled"
};
UnitResult UnitResultOf(const UpdateRecord& record);

// QXR_PORT, QXR_UNIT, QXR_SERIAL, QXR_RESULT (PASS or FAIL) and QXR_OUTCOME; an unknown unit number
// and a missing serial are empty.
std::vector<std::pair<std::string, std::string>> ResultEnvironment(const UnitResult& unit);

// None for a command that exited with 0; else, for the port's line, e.g. "after-unit command failed
// with exit code 3: printer offline" or "after-unit command took longer than 30 s: stopped".
std::optional<std::string> ResultCommandFailure(const ShellCommandResult& result,
                                                std::chrono::milliseconds timeLimit);

// Why a command line is refused where the system's shell is cmd (`windowsShell`): cmd expands
// %QXR_SERIAL% before it reads & | < > ^, so a barcode such as "A&del x" would run a command of its
// own. The command reads the values from its environment instead. None when it may run.
std::optional<std::string> ResultCommandLineRefusal(std::string_view commandLine, bool windowsShell);

class ResultCommand {
  public:
    explicit ResultCommand(std::string commandLine,
                           std::chrono::milliseconds timeLimit = kDefaultResultCommandTimeLimit);

    // Runs it for `unit` on the caller's thread, for at most the time limit. Never throws.
    std::optional<std::string> Run(const UnitResult& unit) const noexcept;

    const std::string& CommandLine() const { return m_commandLine; }

  private:
    std::string m_commandLine;
    std::chrono::milliseconds m_timeLimit;
};

}  // namespace qxr::production
