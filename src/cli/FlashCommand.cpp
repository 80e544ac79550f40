// qxr-flash flash: the whole update of the window's Update button, on the command line. It drives
// the same link and transfer units as the window, through a panel without widgets.
#include <QCoreApplication>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/config/StartupConfig.h"
#include "app/config/IniFile.h"
#include "cli/CliCommand.h"
#include "image/ImageImport.h"
#include "image/PacketFile.h"
#include "platform/TextConvert.h"
#include "platform/qt/QtEventLoop.h"
#include "platform/qt/SerialComm.h"
#include "image/ProductKinds.h"
#include "update/PacketFileCheck.h"
#include "update/PortEngine.h"

namespace qxr::cli {
namespace {

constexpr const char* kFlashUsage =
    "usage: qxr-flash flash --kind N [OPTIONS] IN.hex\n"
    "Updates a product with IN.hex as the window's Update button does: link, packets, finish, end.\n"
    "config.ini and tempHex.txt of the current folder are used as the program uses them.\n\n"
    "  --kind N          product kind: 1 KPL, 2 RVN9.6/10.4, 3 Q7-MA, 4 Q7-MK, 5 Hive_5.0 (required)\n"
    "  --mode passive|online\n"
    "                    passive (reset or restart by hand; the default) or online active, which\n"
    "                    connects the module first\n"
    "  --address N       module address for the online mode (default 0, 1 for kind 1)\n"
    "  --channel inner|wifi\n"
    "                    kind 5 in the passive mode: the channel, and so the baud rate (default wifi)\n"
    "  --port COMn       the port (default: [com] port of config.ini, else COM1); [devices] applies\n"
    "  --version M.N     the version sent with the finish command (default: [ver] version, else 1.0)\n"
    "  --command-pause MS\n"
    "                    wait MS milliseconds before each command frame, for a slow device\n"
    "                    (default: [com] commandpause, else 0)\n"
    "exit status: 0 update complete, 1 failed, 2 wrong usage\n";

// Progress and the device's messages go to stderr.
class ConsoleObserver : public EngineObserver {
  public:
    void OnPacketAcknowledged(int, int, int64_t sent, int64_t total) override {
        std::cerr << "\r" << static_cast<int>(static_cast<long double>(sent) / total * 100) << " %" << std::flush;
    }
    void OnDeviceMessage(DeviceMessage, const std::string& text) override { std::cerr << "\n" << text << "\n"; }
};

struct FlashOptions {
    int kind = 0;
    bool online = false;
    std::optional<int> address;
    uint8_t channel = kChannelWifi;
    std::optional<std::string> port;
    std::optional<std::string> version;
    std::optional<uint32_t> commandPauseMs;
    std::string hexPath;
};

std::optional<FlashOptions> ParseOptions(CommandArgs args) {
    FlashOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!arg.starts_with("--")) {
            if (!options.hexPath.empty()) return std::nullopt;
            options.hexPath = arg;
            continue;
        }
        if (i + 1 >= args.size()) return std::nullopt;
        const std::string value(args[++i]);
        if (arg == "--kind") {
            options.kind = ParseDecimal(value).value_or(0);
        } else if (arg == "--mode" && (value == "passive" || value == "online")) {
            options.online = value == "online";
        } else if (arg == "--address" && ParseDecimal(value)) {
            options.address = ParseDecimal(value);
        } else if (arg == "--channel" && (value == "inner" || value == "wifi")) {
            options.channel = value == "inner" ? kChannelInner : kChannelWifi;
        } else if (arg == "--port") {
            options.port = value;
        } else if (arg == "--version") {
            options.version = value;
        } else if (arg == "--command-pause" && ParseDecimal(value) && *ParseDecimal(value) >= 0) {
            options.commandPauseMs = static_cast<uint32_t>(*ParseDecimal(value));
        } else {
            return std::nullopt;
        }
    }
    if (options.kind < 1 || options.kind > 5 || options.hexPath.empty()) return std::nullopt;
    return options;
}

// The window's import: the packet file in the current folder, the name marker of the kind, the
// record check. Returns the image size or the reason for refusing it.
std::optional<int32_t> PrepareImage(const FlashOptions& options, std::string& reason) {
    ImportRequest request;
    request.hexPath = options.hexPath;
    request.productKind = options.kind;
    request.output = PacketOutput::File;
    std::error_code ec;
    request.packetPath = std::filesystem::current_path(ec) / kPacketFileName;
    if (ec) {
        reason = "The current folder cannot be read: " + ec.message();
        return std::nullopt;
    }
    const ImportOutcome outcome = ImportHexFile(request);
    if (!outcome.Passed()) {
        reason = outcome.Message();
        return std::nullopt;
    }
    return outcome.codeSize;
}

}  // namespace

int RunFlash(CommandArgs args) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kFlashUsage;
        return kExitOk;
    }
    const std::optional<FlashOptions> options = ParseOptions(args);
    if (!options) {
        std::cerr << kFlashUsage;
        return kExitUsage;
    }
    std::string reason;
    const std::optional<int32_t> codeSize = PrepareImage(*options, reason);
    if (!codeSize) {
        std::cerr << reason << "\n";
        return kExitFailed;
    }

    int argc = 1;
    char name[] = "qxr-flash";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    const std::string configPath = ConfigPath();
    IniFile ini(configPath);
    QtEventLoop loop;
    SerialComm com([configPath](const std::string& commName) { return ResolvePortDevice(configPath, commName); });
    PortEngine engine(com, loop);
    engine.Exchange().SetCommandPause(options->commandPauseMs.value_or(ReadCommandPause(configPath)));
    ConsoleObserver observer;
    engine.SetObserver(&observer);
    const int32_t address = options->address.value_or(options->kind == kKindKpl ? 1 : 0);
    engine.SetModuleAddressSource([address] { return address; });

    WindowState& state = engine.State();
    state.CodeSize = *codeSize;
    state.ProductKind = static_cast<uint8_t>(options->kind);
    state.ActiveMode = options->online;
    state.CommChannel = options->kind == kKindHive5 && !options->online ? options->channel : 0;
    const std::string versionText = options->version.value_or(ini.ReadString("ver", "version", "1.0"));
    const std::optional<FirmwareVersion> version = ParseVersionText(versionText);
    if (!version) {
        std::cerr << "qxr-flash: the version \"" << versionText << "\" is not two numbers from 0 to 255 joined by a point\n";
        return kExitUsage;
    }

    const std::string portText = options->port.value_or(ini.ReadString("com", "port", "COM1"));
    const Outcome opened = engine.OpenPort(kDevicePrefix + portText, UpdateBaudRate(state.ProductKind, state.CommChannel));
    if (opened.code == OutcomeCode::PortError) {
        std::cerr << "qxr-flash: " << portText << ": " << opened.detail << "\n";
        return kExitFailed;
    }

    std::cerr << "qxr-flash: " << options->hexPath << ", " << *codeSize << " bytes, on " << portText << "\n";
    if (options->online && engine.ConnectModule(address).code != OutcomeCode::ModuleConnected) {
        std::cerr << "\nqxr-flash: no module answered at address " << address << "\n";
        com.StopComm();
        return kExitFailed;
    }
    const PacketFile packets = LoadPacketFile(std::filesystem::current_path() / kPacketFileName, *codeSize);
    const Outcome outcome = engine.RunUpdate(UpdateImage{&packets, *codeSize}, *version);
    com.StopComm();
    std::cerr << "\n";
    std::cerr << portText << ": " << DescribeOutcome(outcome) << "\n";
    return outcome.code == OutcomeCode::Complete ? kExitOk : kExitFailed;
}

}  // namespace qxr::cli
