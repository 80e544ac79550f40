// qxr-flash test: the serial port test, as the window's "Communicate Test" button runs it: the
// 8-byte test message to a module address at 9600 baud, and one second for its answer.
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/HelpText.h"
#include "cli/ServiceRun.h"
#include "image/ProductKinds.h"

namespace qxr::cli {
namespace {

constexpr ServiceSyntax kTest{"test", Command::Test};

constexpr char kTestAnsweredText[] = "Successful Communicate!";

ServiceResult RunTestOn(PortEngine& engine, int address) {
    ServiceResult result;
    result.outcome = engine.RunSerialTest(address);
    if (result.outcome.Succeeded()) result.text = kTestAnsweredText;
    result.fields.Number("address", address);
    return result;
}

}  // namespace

int RunTest(CommandArgs args) {
    const auto parsed = ParseServiceOptions(args, kTest);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        std::cerr << UsageErrorText(Command::Test, usage->message);
        return kExitUsage;
    }
    const ServiceOptions& options = std::get<ServiceOptions>(parsed);
    if (options.help) {
        std::cout << CommandHelp(Command::Test);
        return kExitOk;
    }
    if (!options.address) {
        std::cerr << UsageErrorText(Command::Test, "--address is required: 0 to 255");
        return kExitUsage;
    }
    const int address = *options.address;
    return RunService(kTest, options, kTestBaud, [address](PortEngine& engine) { return RunTestOn(engine, address); });
}

}  // namespace qxr::cli
