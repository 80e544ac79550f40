// qxr-flash test: the serial port test, as the window's "Communicate Test" button runs it: the
// 8-byte test message to a module address at 9600 baud, and one second for its answer.
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/ServiceRun.h"
#include "image/ProductKinds.h"

namespace qxr::cli {
namespace {

constexpr ServiceSyntax kTest{"test", false, true, 0};

constexpr const char* kTestUsageLine = "usage: qxr-flash test --address N [--port PORT]... [--json]\n";
constexpr const char* kTestUsage =
    "usage: qxr-flash test --address N [--port PORT]... [--json]\n"
    "The serial port test: sends the test message to module address N at 9600 baud and waits one\n"
    "second for the product's answer.\n\n"
    "  --address N   the module address, 0 to 255 (required)\n"
    "  --port PORT   a COM name or a device path; once for each port (default: [com] port of config.ini)\n"
    "  --json        one JSON object a port\n"
    "  --help        show this text\n"
    "exit status: 0 every product answered, 1 one did not, 2 wrong usage, 4 a port could not be opened\n";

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
        std::cerr << "qxr-flash test: " << usage->message << '\n' << kTestUsageLine;
        return kExitUsage;
    }
    const ServiceOptions& options = std::get<ServiceOptions>(parsed);
    if (options.help) {
        std::cout << kTestUsage;
        return kExitOk;
    }
    if (!options.address) {
        std::cerr << "qxr-flash test: --address is required: 0 to 255\n" << kTestUsageLine;
        return kExitUsage;
    }
    if (options.baud) {
        std::cerr << "qxr-flash test: the test runs at 9600 baud; --baud does not apply\n" << kTestUsageLine;
        return kExitUsage;
    }
    const int address = *options.address;
    return RunService(kTest, options, kTestBaud, [address](PortEngine& engine) { return RunTestOn(engine, address); });
}

}  // namespace qxr::cli
