/*
 * Builds the operator's after-unit command's environment from a unit's record, runs the command
 * through RunShellCommand under a time limit, and boils how it ended down to one line, or to none
 * on success. UnitResultOf feeds ResultEnvironment; Run hands both to the shell and passes the
 * result to ResultCommandFailure, which adds the command's last non-blank output line, cut to
 * kShownOutputChars. Run does not call ResultCommandLineRefusal: that check on the command line
 * stands apart.
 */
#include "production/ResultCommand.h"

#include <cstdio>
#include <exception>

namespace qxr::production {
namespace {

constexpr char kName[] = "after-unit command";

std::string DurationText(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    // Whole seconds only when exact: 30000 ms gives "30 s", 1500 ms gives "1500 ms".
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Windows gives a crash as an exit code like 0xC0000005; a person looks that up in hex.
std::string ExitCodeText(int code) {
    // Codes 0 to 65535 print in decimal; any other, such as the negative int that 0xC0000005
    // becomes, is cast to unsigned and printed as eight hex digits.
    if (code >= 0 && code <= 0xFFFF) return std::to_string(code);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

// The last line the command wrote, as one short line: usually the reason it gives.
std::string LastOutputLine(const std::string& output) {
    // Walks lines backward from the end, skipping blank ones so trailing line ends do not hide the
    // text: for "offline\r\n" the two empty pieces after '\r' and '\n' are passed over and
    // "offline" is returned.
    size_t end = output.size();
    while (end > 0) {
        const size_t begin = output.find_last_of("\r\n", end - 1);
        const size_t start = begin == std::string::npos ? 0 : begin + 1;
        std::string line = output.substr(start, end - start);
        // Control bytes become spaces so a tab or escape cannot break the port's single line; the
        // spaces are then trimmed from both ends.
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos) {
            line = line.substr(first, line.find_last_not_of(' ') + 1 - first);
            if (line.size() > kShownOutputChars) {
                // Backs off over UTF-8 continuation bytes (10xxxxxx) so the cut never splits a
                // character; line[cut] is the first byte dropped and exists because the line is
                // longer than cut.
                size_t cut = kShownOutputChars;
                // Not inside a character of several bytes.
                while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
                line = line.substr(0, cut) + "...";
            }
            return line;
        }
        // No earlier line end: the whole output was blank, so nothing is shown.
        if (begin == std::string::npos) break;
        end = begin;
    }
    return {};
}

std::string WithOutput(std::string text, const std::string& output) {
    const std::string line = LastOutputLine(output);
    // The ": line" suffix is added only when the output had something to show.
    return line.empty() ? text : text + ": " + line;
}

}  // namespace

UnitResult UnitResultOf(const UpdateRecord& record) {
    return UnitResult{.port = record.port,
                      .unit = record.unit,
                      .serial = record.serial,
                      .passed = record.complete,
                      .outcome = OutcomeText(record)};
}

std::vector<std::pair<std::string, std::string>> ResultEnvironment(const UnitResult& unit) {
    return {{"QXR_PORT", unit.port},
            {"QXR_UNIT", unit.unit ? std::to_string(*unit.unit) : std::string()},
            {"QXR_SERIAL", unit.serial},
            {"QXR_RESULT", unit.passed ? "PASS" : "FAIL"},
            {"QXR_OUTCOME", unit.outcome}};
}

std::optional<std::string> ResultCommandFailure(const ShellCommandResult& result,
                                                std::chrono::milliseconds timeLimit) {
    const std::string name = kName;
    switch (result.end) {
        case ShellCommandEnd::Exited:
            if (result.code == 0) return std::nullopt;
            // Only Exited with code 0 counts as success; other exit codes carry the command's last
            // output line.
            return WithOutput(name + " failed with exit code " + ExitCodeText(result.code), result.output);
        case ShellCommandEnd::Signalled:
            return WithOutput(name + " killed by signal " + std::to_string(result.code), result.output);
        case ShellCommandEnd::TimedOut:
            // TimedOut and CannotStart name no output line.
            return name + " took longer than " + DurationText(timeLimit) + ": stopped";
        case ShellCommandEnd::NotFound:
            return WithOutput(name + " not found (exit code " + ExitCodeText(result.code) + ")",
                              result.output);
        case ShellCommandEnd::CannotStart:
            return name + " cannot start: " + result.cause;
    }
    // Reached only when result.end holds a value outside the cases above.
    return name + " failed";
}

std::optional<std::string> ResultCommandLineRefusal(std::string_view commandLine, bool windowsShell) {
    // Refused only for a cmd shell, and for any '%' at all, not just a %QXR_...% reference.
    if (!windowsShell || commandLine.find('%') == std::string_view::npos) return std::nullopt;
    return "--on-result: no % in the command on Windows: cmd would expand a serial before it reads & | < >, "
           "and run what a barcode holds; let the program read QXR_SERIAL and the others from its environment";
}

ResultCommand::ResultCommand(std::string commandLine, std::chrono::milliseconds timeLimit)
    : m_commandLine(std::move(commandLine)), m_timeLimit(timeLimit) {}

std::optional<std::string> ResultCommand::Run(const UnitResult& unit) const noexcept {
    // Run is noexcept, so an exception escaping would end the program; each one becomes a "cannot
    // start" line instead.
    try {
        const ShellCommandResult result =
            RunShellCommand({m_commandLine, ResultEnvironment(unit), m_timeLimit});
        return ResultCommandFailure(result, m_timeLimit);
    } catch (const std::exception& error) {
        return std::string(kName) + " cannot start: " + error.what();
    } catch (...) {
        return std::string(kName) + " cannot start";
    }
}

}  // namespace qxr::production
