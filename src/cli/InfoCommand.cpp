// qxr-flash info: links with each product and reads what it reports, its update time and version
// and its encryption flag: the window's hidden read-version button, for the bench.
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/ServiceRun.h"

namespace qxr::cli {
namespace {

constexpr ServiceSyntax kInfo{"info", true, false, 0};

constexpr const char* kInfoUsage =
    "usage: qxr-flash info [--port PORT]... [--wait SECONDS] [--baud RATE] [--json]\n"
    "Links with the product on each port and reads what it reports: its update time and version,\n"
    "and its encryption flag. One line per port, or one JSON object a port.\n\n"
    "  --port PORT      a COM name or a device path; once for each port (default: [com] port of\n"
    "                   config.ini)\n"
    "  --wait SECONDS   keep sending the first link, a try a second, until the product answers\n"
    "  --baud RATE      the line's rate (default: [com] baudrate of config.ini, else 57600)\n"
    "  --json           one JSON object a port: version, updated, encryption\n"
    "  --help           show this text\n"
    "exit status: 0 every port answered, 1 a product did not, 2 wrong usage, 4 a port could not be\n"
    "opened, 130 cancelled with Ctrl-C\n";

ServiceResult ReadInfo(PortEngine& engine, int64_t waitMs) {
    ServiceResult result;
    result.outcome = engine.WaitForLink(waitMs);
    if (!result.outcome.Succeeded()) return result;
    const Outcome version = engine.ReadVersion();
    const Outcome flag = engine.ReadEncryptionFlag();
    if (!version.Succeeded() || !flag.Succeeded()) {
        result.outcome = !version.Succeeded() ? version : flag;
        result.outcome.detail = !version.Succeeded() ? "no answer to read version" : "no answer to read encryption";
        result.outcome.code = OutcomeCode::NotAcknowledged;
        return result;
    }
    const DeviceStamp& stamp = *version.stamp;
    result.outcome = version;
    result.text = "version " + StampVersionText(stamp) + ", updated " + StampTimeText(stamp) + ", encryption " +
                  (*flag.encryptionFlag ? "1" : "0");
    result.fields.Text("version", StampVersionText(stamp))
        .Text("updated", StampTimeText(stamp))
        .Number("encryption", *flag.encryptionFlag ? 1 : 0);
    return result;
}

}  // namespace

int RunInfo(CommandArgs args) {
    const auto parsed = ParseServiceOptions(args, kInfo);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        std::cerr << "qxr-flash info: " << usage->message << "\nusage: qxr-flash info [--port PORT]... [--wait SECONDS] [--baud RATE] [--json]\n";
        return kExitUsage;
    }
    const ServiceOptions& options = std::get<ServiceOptions>(parsed);
    if (options.help) {
        std::cout << kInfoUsage;
        return kExitOk;
    }
    const int64_t waitMs = options.waitSeconds ? int64_t{*options.waitSeconds} * 1000 : PortEngine::kWaitOnce;
    return RunService(kInfo, options, std::nullopt, [waitMs](PortEngine& engine) { return ReadInfo(engine, waitMs); });
}

}  // namespace qxr::cli
