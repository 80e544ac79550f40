// qxr-flash info: links with each product and reads what it reports, its update time and version
// and its encryption flag: the window's hidden read-version button, for the bench.
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/HelpText.h"
#include "cli/ServiceRun.h"

namespace qxr::cli {
namespace {

constexpr ServiceSyntax kInfo{"info", Command::Info};

// The link is awaited for waitMs. Both reads are then made, even when the first one fails.
ServiceResult ReadInfo(PortEngine& engine, int64_t waitMs) {
    ServiceResult result;
    result.outcome = engine.WaitForLink(waitMs);
    if (!result.outcome.Succeeded()) return result;
    const Outcome version = engine.ReadVersion();
    const Outcome flag = engine.ReadEncryptionFlag();
    if (!version.Succeeded() || !flag.Succeeded()) {
        // When both reads fail, the version's failure is the one reported. Either way, the code
        // becomes NotAcknowledged, with a detail naming the read that went unanswered.
        result.outcome = !version.Succeeded() ? version : flag;
        result.outcome.detail = !version.Succeeded() ? "no answer to read version" : "no answer to read encryption";
        result.outcome.code = OutcomeCode::NotAcknowledged;
        return result;
    }
    // The stamp is only read once the version read has succeeded.
    const DeviceStamp& stamp = *version.stamp;
    result.outcome = version;
    result.text = "version " + StampVersionText(stamp) + ", updated " + StampTimeText(stamp) + ", encryption " +
                  (*flag.encryptionFlag ? "1" : "0");
    // The same three values as the text line, as named fields for structured output.
    result.fields.Text("version", StampVersionText(stamp))
        .Text("updated", StampTimeText(stamp))
        .Number("encryption", *flag.encryptionFlag ? 1 : 0);
    return result;
}

}  // namespace

int RunInfo(CommandArgs args) {
    const auto parsed = ParseServiceOptions(args, kInfo);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        std::cerr << UsageErrorText(Command::Info, usage->message);
        return kExitUsage;
    }
    const ServiceOptions& options = std::get<ServiceOptions>(parsed);
    if (options.help) {
        std::cout << CommandHelp(Command::Info);
        return kExitOk;
    }
    // Widening to int64_t before multiplying keeps a large --wait from overflowing int; 5 seconds
    // gives 5000. Without --wait, the engine waits once.
    const int64_t waitMs = options.waitSeconds ? int64_t{*options.waitSeconds} * 1000 : PortEngine::kWaitOnce;
    return RunService(kInfo, options, std::nullopt, [waitMs](PortEngine& engine) { return ReadInfo(engine, waitMs); });
}

}  // namespace qxr::cli
