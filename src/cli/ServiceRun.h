#pragma once
// The service commands (info, encryption, test): the same few options, one engine per port on
// its own thread, and one result line per port in the order the ports were given.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/FlashOptions.h"
#include "cli/FlashReport.h"
#include "protocol/EngineEvents.h"
#include "record/JsonLine.h"
#include "update/PortEngine.h"

namespace qxr::cli {

struct ServiceOptions {
    std::vector<std::string> ports;
    std::optional<uint32_t> baud;         // else [com] baudrate of config.ini, else 57600
    std::optional<uint32_t> waitSeconds;  // info: keep trying the first link this long
    std::optional<int> address;           // test: the module address
    std::vector<std::string> words;       // what stands without an option (encryption: on or off)
    bool json = false;
    bool help = false;
};

// A service command: its name in messages and JSON events, its row in the command table (which
// says the options it takes), and how many words it takes without an option.
struct ServiceSyntax {
    const char* command;  // "info"
    Command table;
    size_t words = 0;  // arguments without an option, exactly this many
};

std::variant<ServiceOptions, UsageError> ParseServiceOptions(CommandArgs args, const ServiceSyntax& syntax);

// One port's answer: the outcome, the line for people when it succeeded, and the fields of its
// JSON object after time, event, port and device.
struct ServiceResult {
    Outcome outcome;
    RunStage stage = RunStage::Running;
    std::string text;
    JsonLine fields;
};

// Runs on each port's thread with the port open at `baud`; returns that port's result.
using ServiceTask = std::function<ServiceResult(PortEngine& engine)>;

// The whole command: ports from the options and config.ini, a thread per port, the results in
// the order given (successes on standard output, failures on standard error), and the exit status,
// the highest of any port.
int RunService(const ServiceSyntax& syntax, const ServiceOptions& options, std::optional<uint32_t> baud,
               const ServiceTask& task);

}  // namespace qxr::cli
