/*
 * Turns the parsed command line of flash or station into FlashOptions, refusing any combination
 * that cannot work as a UsageError before a file or port is used. ParseFlashOptions reads the
 * shared options, then each command's own, then the job and serial options through
 * ReadSerialOptions, and last checks the image word, kind, output style and mode against one
 * another and against the product kind table. The order of these checks decides which message a
 * line with several faults gets. StyleFor then picks the progress style from the finished options.
 */
#include "cli/FlashOptions.h"

#include <algorithm>

#include "image/ProductKinds.h"
#include "production/ResultCommand.h"

namespace qxr::cli {

// With two update commands, everything that is not Flash maps to Station.
Command CommandOf(UpdateCommand command) {
    return command == UpdateCommand::Flash ? Command::Flash : Command::Station;
}

namespace {

// The job and the serial options; a usage error where they cannot go together.
std::optional<UsageError> ReadSerialOptions(const ParsedArgs& parsed, UpdateCommand command, FlashOptions& options) {
    options.jobPath = parsed.Text("--job");
    options.noRepeat = parsed.Has("--no-repeat");
    // flash trims its serial as a scanned line would be; station reads --serials, where only the
    // word "scan" turns scanning on.
    if (command == UpdateCommand::Flash)
        options.serial = production::TrimScannedLine(parsed.Text("--serial").value_or(""));
    else
        options.scanSerials = parsed.Text("--serials") == "scan";
    if (const auto pattern = parsed.Text("--serial-pattern")) {
        auto made = production::SerialPattern::Make(*pattern);
        // A pattern that does not compile is refused with the pattern's own error text.
        if (const auto* bad = std::get_if<production::SerialPatternError>(&made)) return UsageError{bad->text};
        options.serialPattern = std::move(std::get<production::SerialPattern>(made));
    }
    const char* serialsWord = command == UpdateCommand::Flash ? "--serial S" : "--serials scan";
    // Pattern and --no-repeat act on serials only: flash with --no-repeat but no --serial gets
    // "--no-repeat refuses serials: give --serial S".
    if (!options.TakesSerials()) {
        if (options.serialPattern) return UsageError{std::string("--serial-pattern checks serials: give ") + serialsWord};
        if (options.noRepeat) return UsageError{std::string("--no-repeat refuses serials: give ") + serialsWord};
    }
    // station never sets serial, so the checks below apply to flash alone.
    if (options.serial.empty()) return std::nullopt;
    // One serial names one unit: on two ports it would name two.
    if (options.ports.size() > 1) return UsageError{"--serial names one unit: give one --port"};
    // A given serial is checked against the pattern now, so a mistyped one fails before any port
    // opens.
    if (const auto refusal = production::SerialRefusal(options.serial, options.serialPattern))
        return UsageError{"--serial " + options.serial + ": " + *refusal};
    return std::nullopt;
}

}  // namespace

std::variant<FlashOptions, UsageError> ParseFlashOptions(CommandArgs args, UpdateCommand command) {
    auto read = ParseCommandLine(args, CommandOf(command));
    if (auto* error = std::get_if<UsageError>(&read)) return std::move(*error);
    const ParsedArgs& parsed = std::get<ParsedArgs>(read);
    FlashOptions options;
    // Help returns before every check, so COMMAND --help works on an otherwise incomplete line.
    if (parsed.Help()) {
        options.help = true;
        return options;
    }
    // Every value below was checked against its row already.
    options.kind = static_cast<int>(parsed.Integer("--kind").value_or(0));
    options.kindGiven = parsed.Has("--kind");
    options.modeGiven = parsed.Has("--mode");
    options.ports = parsed.Texts("--port");
    // Each port is searched for among the ones before it: "--port A --port B --port A" is refused
    // at the third, naming A.
    for (auto port = options.ports.begin(); port != options.ports.end(); ++port)
        if (std::find(options.ports.begin(), port, *port) != port)
            return UsageError{"--port " + *port + " is given twice"};
    // Any --mode value other than "online" leaves the passive mode.
    options.online = parsed.Text("--mode") == "online";
    if (const auto address = parsed.Integer("--address")) options.address = static_cast<int>(*address);
    if (const auto channel = parsed.Text("--channel"))
        options.channel = *channel == "inner" ? kChannelInner : kChannelWifi;
    options.version = parsed.Text("--version");
    if (const auto pause = parsed.Integer("--command-pause")) options.commandPauseMs = static_cast<uint32_t>(*pause);
    options.packetFile = parsed.Text("--packet-file");
    options.tracePath = parsed.Text("--trace");
    options.noReplyCheck = parsed.Has("--no-reply-check");
    options.noReplyTiming = parsed.Has("--no-reply-timing");
    options.noEarlySync = parsed.Has("--no-early-sync");
    options.verify = parsed.Has("--verify");
    options.dryRun = parsed.Has("--dry-run");
    options.json = parsed.Has("--json");
    options.quiet = parsed.Has("--quiet");
    if (command == UpdateCommand::Flash) {
        if (const auto seconds = parsed.Integer("--wait")) options.waitSeconds = static_cast<uint32_t>(*seconds);
    } else {
        options.stationName = parsed.Text("--station").value_or("");
        options.operatorName = parsed.Text("--operator").value_or("");
        options.bell = parsed.Has("--bell");
        if (const auto count = parsed.Integer("--count")) options.count = static_cast<int>(*count);
        if (const auto fails = parsed.Integer("--max-fails")) options.maxFails = static_cast<int>(*fails);
        options.onResult = parsed.Text("--on-result").value_or("");
#ifdef _WIN32
        constexpr bool kWindowsShell = true;
#else
        constexpr bool kWindowsShell = false;
#endif
        // The refusal check is told which shell will run the command, since what it accepts
        // depends on it.
        if (auto refusal = production::ResultCommandLineRefusal(options.onResult, kWindowsShell))
            return UsageError{std::move(*refusal)};
        options.retryUnit = static_cast<int>(parsed.Integer("--retry-unit").value_or(0));
    }
    if (auto serials = ReadSerialOptions(parsed, command, options)) return std::move(*serials);

    const std::vector<std::string>& words = parsed.Words();
    // Two or more words are refused, naming the first two.
    if (words.size() > 1)
        return UsageError{"one image only: \"" + words[0] + "\" and \"" + words[1] + "\" given"};
    // A job file can supply kind and image, so these two checks apply only without --job.
    if (options.kind == 0 && !options.jobPath)
        return UsageError{"--kind is required: 1 to " + std::to_string(kKindCount)};
    if (words.empty() && !options.jobPath) return UsageError{"no image given: the HEX file comes last"};
    if (!words.empty()) options.hexPath = words[0];
    if (options.json && options.quiet) return UsageError{"--json and --quiet exclude each other"};
    if (options.online && command == UpdateCommand::Station)
        return UsageError{"--mode online: the station waits for each product's reset, the passive mode"};
    // This tests whether --wait was given, so even --wait 0 is refused with the online mode.
    if (options.online && options.waitSeconds)
        return UsageError{"--wait: the online mode connects the module, which needs no reset"};
    // A kind missing from the table passes this check; only a known passive-only kind is refused.
    if (const ProductKindInfo* kind = FindProductKind(options.kind); options.online && kind && !kind->onlineMode)
        return UsageError{"--mode online: kind " + std::to_string(options.kind) + " (" +
                          std::string(kind->caption) + ") has the passive mode only"};
    return options;
}

ProgressStyle StyleFor(const FlashOptions& options, bool stderrIsTerminal) {
    // --json is checked before --quiet, although parsing refuses the two together.
    if (options.json) return ProgressStyle::Json;
    if (options.quiet) return ProgressStyle::Quiet;
    // Without --json or --quiet, only whether standard error is a terminal chooses live lines over
    // plain ones.
    return stderrIsTerminal ? ProgressStyle::Live : ProgressStyle::Lines;
}

}  // namespace qxr::cli
