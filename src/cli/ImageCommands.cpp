// convert and check: the firmware image half of qxr-flash. Both run the import that the window's
// Import button runs, without the file name test (they know no product kind).
#include <iostream>
#include <string>

#include "cli/CliCommand.h"
#include "image/HexCheck.h"
#include "image/ImageImport.h"
#include "platform/NativeFile.h"

namespace qxr::cli {

namespace {

constexpr const char* kConvertUsage = "usage: qxr-flash convert [--no-check] IN.hex OUT.txt\n";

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
    ImportRequest request;
    std::vector<std::string_view> files;
    for (std::string_view arg : args) {
        if (arg == "--no-check") {
            request.runCheck = false;
        } else if (arg.starts_with("--")) {
            std::cerr << kConvertUsage;
            return kExitUsage;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        std::cerr << kConvertUsage;
        return kExitUsage;
    }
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
