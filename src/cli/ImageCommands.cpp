// convert and check: the firmware image half of qxr-flash.
#include <iostream>
#include <string>

#include "cli/CliCommand.h"
#include "image/HexCheck.h"
#include "image/PacketFile.h"

namespace qxr::cli {

int RunConvert(CommandArgs args) {
    const std::string hexPath(args[0]);
    const std::string packetPath(args[1]);
    try {
        const PacketFileReport report = ConvertHexFile(hexPath, packetPath);
        if (!report.hexFileRead) {
            // The packet file has been emptied, as the window's import leaves it.
            std::cerr << "qxr-flash: cannot read file \"" << hexPath << "\"\n";
            return kExitFailed;
        }
        std::cout << report.byteCount << '\n';
        return kExitOk;
    } catch (const AppError& error) {
        std::cerr << "qxr-flash: " << error.what() << '\n';
        return kExitFailed;
    }
}

int RunCheck(CommandArgs args) {
    const std::string hexPath(args[0]);
    const auto text = ReadHexText(hexPath);
    if (!text) {
        std::cerr << "qxr-flash: cannot read file \"" << hexPath << "\"\n";
        return kExitFailed;
    }
    const HexCheckResult result = CheckHexRecords(*text);
    if (!result.Passed()) {
        std::cerr << "qxr-flash: " << hexPath << ": " << DescribeHexCheck(result) << '\n';
        return kExitFailed;
    }
    std::cout << "OK\n";
    return kExitOk;
}

}  // namespace qxr::cli
