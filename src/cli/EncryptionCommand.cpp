// qxr-flash encryption on|off: writes the product's encryption flag, as the window's hidden
// encrypt and decrypt buttons do, after a link.
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/HelpText.h"
#include "cli/ServiceRun.h"

namespace qxr::cli {
namespace {

// One description shared by option parsing and RunService, so both name the same command and table
// row.
constexpr ServiceSyntax kEncryption{"encryption", Command::Encryption, 1};

ServiceResult WriteFlag(PortEngine& engine, bool flag) {
    ServiceResult result;
    // The link comes first; without it the flag is never written and the link's own outcome is
    // reported.
    result.outcome = engine.WaitForLink(PortEngine::kWaitOnce);
    if (!result.outcome.Succeeded()) return result;
    result.outcome = engine.WriteEncryptionFlag(flag);
    if (!result.outcome.Succeeded()) {
        // Only the detail is replaced: the failing code from WriteEncryptionFlag stays and decides
        // the exit status.
        result.outcome.detail = "no acknowledgement of the encryption flag";
        return result;
    }
    result.text = std::string("encryption ") + (flag ? "on" : "off");
    // The flag also goes out as a number, 1 for on and 0 for off.
    result.fields.Number("encryption", flag ? 1 : 0);
    return result;
}

}  // namespace

int RunEncryption(CommandArgs args) {
    const auto parsed = ParseServiceOptions(args, kEncryption);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        std::cerr << UsageErrorText(Command::Encryption, usage->message);
        return kExitUsage;
    }
    const ServiceOptions& options = std::get<ServiceOptions>(parsed);
    if (options.help) {
        std::cout << CommandHelp(Command::Encryption);
        return kExitOk;
    }
    // ParseServiceOptions is relied on to leave at least one word here once help is ruled out.
    const std::string& word = options.words.front();
    // The words are matched exactly: "ON" or "1" is a usage error.
    if (word != "on" && word != "off") {
        std::cerr << UsageErrorText(Command::Encryption, "on or off, not \"" + word + "\"");
        return kExitUsage;
    }
    const bool flag = word == "on";
    // The flag is captured by value, so the lambda stays valid however late RunService calls it.
    return RunService(kEncryption, options, std::nullopt, [flag](PortEngine& engine) { return WriteFlag(engine, flag); });
}

}  // namespace qxr::cli
