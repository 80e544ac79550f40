// convert and check: the firmware image half of qxr-flash. Both run the import that the window's
// Import button runs, without the file name test (they know no product kind).
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/HelpText.h"
#include "cli/OptionParser.h"
#include "image/HexCheck.h"
#include "image/ImageImport.h"
#include "platform/NativeFile.h"

namespace qxr::cli {

namespace {

int Refused(const ImportRequest& request, const ImportOutcome& outcome) {
    // The check's reason stands on one line after the file's name, as a compiler names a line.
    if (outcome.fault == ImportFault::CheckFailed) {
        std::cerr << "qxr-flash: " << PathToUtf8(request.hexPath) << ": " << outcome.lines.back() << '\n';
    } else {
        std::cerr << "qxr-flash: " << outcome.Message() << '\n';
    }
    return kExitFailed;
}

}  // namespace

int RunConvert(CommandArgs args) {
    const auto parsed = ParseCommandLine(args, Command::Convert);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::cerr << UsageErrorText(Command::Convert, error->message);
        return kExitUsage;
    }
    const ParsedArgs& options = std::get<ParsedArgs>(parsed);
    if (options.Help()) {
        std::cout << CommandHelp(Command::Convert);
        return kExitOk;
    }
    const std::vector<std::string>& files = options.Words();
    if (files.size() != 2) {
        std::cerr << UsageErrorText(Command::Convert, "two files: the image and the packet file to write");
        return kExitUsage;
    }
    ImportRequest request;
    request.runCheck = !options.Has("--no-check");
    request.hexPath = PathFromUtf8(files[0]);
    request.packetPath = PathFromUtf8(files[1]);
    request.output = PacketOutput::File;
    // An image without data converts to the empty packet file; the window refuses to send it.
    request.acceptEmptyImage = true;
    const ImportOutcome outcome = ImportHexFile(request);
    if (!outcome.Passed()) return Refused(request, outcome);
    std::cout << *outcome.codeSize << '\n';
    return kExitOk;
}

int RunCheck(CommandArgs args) {
    ImportRequest request;
    request.hexPath = PathFromUtf8(args[0]);
    request.output = PacketOutput::None;
    const ImportOutcome outcome = ImportHexFile(request);
    if (!outcome.Passed()) return Refused(request, outcome);
    std::cout << "OK\n";
    return kExitOk;
}

}  // namespace qxr::cli
