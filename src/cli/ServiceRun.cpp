/*
 * Parses the options shared by the service commands and runs one task per chosen port.
 * ParseServiceOptions reads the command line against the command's row in the table. RunService
 * takes the ports and baud from the options and config.ini, runs each port's open-then-task on its
 * own thread through PortSessions, and keeps each result in the slot of its target's index.
 * Reporting starts only after every thread has ended, and it goes in target order.
 */
#include "cli/ServiceRun.h"

#include <iostream>

#include "cli/Interrupt.h"
#include "cli/PortChoice.h"
#include "cli/PortRun.h"
#include "cli/report/JsonEventWriter.h"
#include "config/IniFile.h"
#include "config/StartupConfig.h"

namespace qxr::cli {
namespace {

constexpr uint32_t kDefaultBaud = 57600;

// The port's own cause names it already; else the port is put in front.
std::string PortLine(const PortLabel& label, const std::string& text) {
    // A label without a device, or whose device equals its name, gives "COM7: text"; otherwise it
    // gives "COM7 (/dev/ttyUSB0): text".
    const std::string prefix =
        label.device.empty() || label.device == label.name ? label.name : label.name + " (" + label.device + ")";
    return prefix + ": " + text;
}

}  // namespace

std::variant<ServiceOptions, UsageError> ParseServiceOptions(CommandArgs args, const ServiceSyntax& syntax) {
    auto read = ParseCommandLine(args, syntax.table);
    if (auto* error = std::get_if<UsageError>(&read)) return std::move(*error);
    const ParsedArgs& parsed = std::get<ParsedArgs>(read);
    ServiceOptions options;
    if (parsed.Help()) {
        options.help = true;
        return options;
    }
    // The values were checked against their rows; an option is asked for only where the command
    // takes it.
    const auto number = [&](std::string_view name) -> std::optional<int64_t> {
        // Asking only for options in the command's row keeps a command from reading a value it
        // never accepts.
        return FindOption(name, syntax.table) ? parsed.Integer(name) : std::nullopt;
    };
    options.ports = parsed.Texts("--port");
    options.json = parsed.Has("--json");
    if (const auto baud = number("--baud")) options.baud = static_cast<uint32_t>(*baud);
    if (const auto seconds = number("--wait")) options.waitSeconds = static_cast<uint32_t>(*seconds);
    if (const auto address = number("--address")) options.address = static_cast<int>(*address);
    options.words = parsed.Words();
    // When syntax.words is 0, a mismatch means at least one word was given, so front() has an
    // element.
    if (options.words.size() != syntax.words)
        return UsageError{syntax.words == 0 ? "unexpected argument \"" + options.words.front() + "\""
                                            : "expected " + std::to_string(syntax.words) + " argument(s)"};
    // The number of ports is capped at the size of the cancel table.
    if (options.ports.size() > cancel::kMaxPorts)
        return UsageError{"--port may be given at most " + std::to_string(cancel::kMaxPorts) + " times"};
    return options;
}

int RunService(const ServiceSyntax& syntax, const ServiceOptions& options, std::optional<uint32_t> baud,
               const ServiceTask& task) {
    const std::string command = std::string("qxr-flash ") + syntax.command + ": ";
    const IniFile ini(ToolConfigPath());
    const auto chosen = ChoosePorts(options.ports, ini);
    if (const auto* usage = std::get_if<UsageError>(&chosen)) {
        std::cerr << command << usage->message << '\n';
        return kExitUsage;
    }
    const std::vector<PortTarget>& targets = std::get<std::vector<PortTarget>>(chosen);
    const int32_t stored = ini.ReadInteger("com", "baudrate", static_cast<int32_t>(kDefaultBaud));
    // Precedence is the baud argument, then --baud, then [com] baudrate, then 57600. For example,
    // a stored 0 or -1 falls back to 57600.
    const uint32_t rate =
        baud.value_or(options.baud.value_or(stored > 0 ? static_cast<uint32_t>(stored) : kDefaultBaud));
    PortSettings settings;
    settings.commandPauseMs = ReadCommandPause(ini.Path());
    settings.checkReplies = ReadCheckRepliesSwitch(ini.Path());

    // Each port's lambda writes only results[target.index], so the threads never share a slot.
    std::vector<ServiceResult> results(targets.size());
    {
        const cancel::SigintScope sigint;
        PortSessions sessions;
        for (const PortTarget& target : targets) {
            ServiceResult& result = results[target.index];
            // The target is copied into the lambda because the thread outlives this loop
            // iteration; the result and rate are captured by reference.
            sessions.Add(target, settings, [&, target](PortEngine& engine) {
                result.outcome = OpenTarget(engine, target, rate);
                // A cancelled open leaves the stage at its default Running, so the exit status is
                // taken from the Cancelled outcome alone.
                if (result.outcome.code == OutcomeCode::Cancelled) return;
                if (!result.outcome.Succeeded()) {
                    result.stage = RunStage::Opening;
                    return;
                }
                // The task's result replaces the whole slot, its outcome included.
                result = task(engine);
            });
        }
        sessions.Run();
    }

    int status = kExitOk;
    JsonEventWriter events(std::cout);
    for (const PortTarget& target : targets) {
        ServiceResult& result = results[target.index];
        const int exit = ExitStatusFor(result.outcome, result.stage);
        // The worst port decides the command's exit status.
        status = std::max(status, exit);
        const std::string failure = DescribePortOutcome(target.label, result.outcome);
        if (options.json) {
            JsonLine fields;
            fields.Text("port", target.label.name)
                .Text("device", target.label.device)
                .Text("outcome", OutcomeName(result.outcome.code))
                .Number("exit", exit);
            // Only a failed port carries a "text" field with its cause.
            if (exit != kExitOk) fields.Text("text", failure);
            // The task's own fields follow port, device, outcome and exit in the JSON object.
            events.Write(syntax.command, fields.Append(result.fields));
        } else if (exit == kExitOk) {
            std::cout << PortLine(target.label, result.text) << '\n';
        } else {
            std::cerr << "qxr-flash: " << failure << '\n';
        }
    }
    std::cout << std::flush;
    return status;
}

}  // namespace qxr::cli
