#include "cli/ServiceRun.h"

#include <iostream>

#include "cli/Interrupt.h"
#include "cli/PortChoice.h"
#include "cli/PortRun.h"
#include "cli/report/JsonEventWriter.h"
#include "config/IniFile.h"
#include "config/StartupConfig.h"
#include "platform/TextConvert.h"

namespace qxr::cli {
namespace {

constexpr uint32_t kDefaultBaud = 57600;
constexpr int32_t kMaxWaitSeconds = 86400;
constexpr int32_t kMaxModuleAddress = 255;

// The port's own cause names it already; else the port is put in front.
std::string PortLine(const PortLabel& label, const std::string& text) {
    const std::string prefix =
        label.device.empty() || label.device == label.name ? label.name : label.name + " (" + label.device + ")";
    return prefix + ": " + text;
}

}  // namespace

std::variant<ServiceOptions, UsageError> ParseServiceOptions(CommandArgs args, const ServiceSyntax& syntax) {
    ServiceOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
        if (arg == "--json") {
            options.json = true;
            continue;
        }
        const bool takesValue = arg == "--port" || arg == "--baud" || (syntax.wait && arg == "--wait") ||
                                (syntax.address && arg == "--address");
        if (!takesValue) {
            if (arg.starts_with("-") && arg.size() > 1)
                return UsageError{"unknown option " + std::string(arg)};
            options.words.emplace_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) return UsageError{std::string(arg) + " needs a value"};
        const std::string value(args[++i]);
        const std::optional<int32_t> number = ParseDecimal(value);
        if (arg == "--port") {
            if (value.empty()) return UsageError{"--port needs a port name such as COM7"};
            options.ports.push_back(value);
        } else if (arg == "--baud") {
            if (!number || *number <= 0) return UsageError{"--baud must be a baud rate such as 57600, not \"" + value + "\""};
            options.baud = static_cast<uint32_t>(*number);
        } else if (arg == "--wait") {
            if (!number || *number < 1 || *number > kMaxWaitSeconds)
                return UsageError{"--wait must be a number of seconds, 1 to 86400, not \"" + value + "\""};
            options.waitSeconds = static_cast<uint32_t>(*number);
        } else {
            if (!number || *number < 0 || *number > kMaxModuleAddress)
                return UsageError{"--address must be 0 to 255, not \"" + value + "\""};
            options.address = *number;
        }
    }
    if (options.words.size() != syntax.words)
        return UsageError{syntax.words == 0 ? "unexpected argument \"" + options.words.front() + "\""
                                            : "expected " + std::to_string(syntax.words) + " argument(s)"};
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
    const uint32_t rate =
        baud.value_or(options.baud.value_or(stored > 0 ? static_cast<uint32_t>(stored) : kDefaultBaud));
    PortSettings settings;
    settings.commandPauseMs = ReadCommandPause(ini.Path());
    settings.checkReplies = ReadCheckRepliesSwitch(ini.Path());

    std::vector<ServiceResult> results(targets.size());
    {
        const cancel::SigintScope sigint;
        PortSessions sessions;
        for (const PortTarget& target : targets) {
            ServiceResult& result = results[target.index];
            sessions.Add(target, settings, [&, target](PortEngine& engine) {
                result.outcome = OpenTarget(engine, target, rate);
                if (result.outcome.code == OutcomeCode::Cancelled) return;
                if (!result.outcome.Succeeded()) {
                    result.stage = RunStage::Opening;
                    return;
                }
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
        status = std::max(status, exit);
        const std::string failure = DescribePortOutcome(target.label, result.outcome);
        if (options.json) {
            JsonLine fields;
            fields.Text("port", target.label.name)
                .Text("device", target.label.device)
                .Text("outcome", OutcomeName(result.outcome.code))
                .Number("exit", exit);
            if (exit != kExitOk) fields.Text("text", failure);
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
