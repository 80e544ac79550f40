// qxr-flash encryption on|off: writes the product's encryption flag, as the window's hidden
// encrypt and decrypt buttons do, after a link.
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/ServiceRun.h"

namespace qxr::cli {
namespace {

constexpr ServiceSyntax kEncryption{"encryption", false, false, 1};

constexpr const char* kEncryptionUsageLine = "usage: qxr-flash encryption on|off [--port PORT]... [--baud RATE] [--json]\n";
constexpr const char* kEncryptionUsage =
    "usage: qxr-flash encryption on|off [--port PORT]... [--baud RATE] [--json]\n"
    "Links with the product on each port and writes its encryption flag: on 1, off 0.\n\n"
    "  --port PORT   a COM name or a device path; once for each port (default: [com] port of config.ini)\n"
    "  --baud RATE   the line's rate (default: [com] baudrate of config.ini, else 57600)\n"
    "  --json        one JSON object a port\n"
    "  --help        show this text\n"
    "exit status: 0 written on every port, 1 a product did not acknowledge, 2 wrong usage, 4 a port\n"
    "could not be opened\n";

ServiceResult WriteFlag(PortEngine& engine, bool flag) {
    ServiceResult result;
    result.outcome = engine.WaitForLink(PortEngine::kWaitOnce);
    if (!result.outcome.Succeeded()) return result;
    result.outcome = engine.WriteEncryptionFlag(flag);
    if (!result.outcome.Succeeded()) {
        result.outcome.detail = "no acknowledgement of the encryption flag";
        return result;
    }
    result.text = std::string("encryption ") + (flag ? "on" : "off");
    result.fields.Number("encryption", flag ? 1 : 0);
    return result;
}

}  // namespace

int RunEncryption(CommandArgs args) {
    const auto parsed = ParseServiceOptions(args, kEncryption);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        std::cerr << "qxr-flash encryption: " << usage->message << '\n' << kEncryptionUsageLine;
        return kExitUsage;
    }
    const ServiceOptions& options = std::get<ServiceOptions>(parsed);
    if (options.help) {
        std::cout << kEncryptionUsage;
        return kExitOk;
    }
    const std::string& word = options.words.front();
    if (word != "on" && word != "off") {
        std::cerr << "qxr-flash encryption: on or off, not \"" << word << "\"\n" << kEncryptionUsageLine;
        return kExitUsage;
    }
    const bool flag = word == "on";
    return RunService(kEncryption, options, std::nullopt, [flag](PortEngine& engine) { return WriteFlag(engine, flag); });
}

}  // namespace qxr::cli
