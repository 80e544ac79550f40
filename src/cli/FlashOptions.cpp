#include "cli/FlashOptions.h"

#include <algorithm>
#include <string_view>

#include "image/ProductKinds.h"
#include "platform/TextConvert.h"
#include "update/ModuleConnect.h"
#include "update/PortEngine.h"

namespace qxr::cli {

const char* const kFlashHelp =
    "usage: qxr-flash flash --kind N [--port COMn]... [OPTIONS] IN.hex\n"
    "Writes IN.hex into one product, or into several at once: one --port for each. The image is\n"
    "converted and checked once; then every port runs its own update (link, packets, finish, end),\n"
    "all at the same time. config.ini gives the defaults, and its [devices] section maps COM names\n"
    "to devices: the current folder's, else the one in the user's data folder that the window uses;\n"
    "it is read, never written. Nothing is left in the current folder unless --packet-file asks for it.\n"
    "\n"
    "  --kind N            product kind: 1 KPL, 2 RVN9.6/10.4, 3 Q7-MA, 4 Q7-MK, 5 Hive_5.0 (required)\n"
    "  --port PORT         a port to update, a COM name or a device path (/dev/ttyUSB0); give it once\n"
    "                      for each product (default: [com] port of config.ini)\n"
    "  --mode passive|online\n"
    "                      passive (reset or restart the product by hand; the default) or online\n"
    "                      active, which connects the module first\n"
    "  --address N         module address for the online mode, 0 to 63 (default 0, 1 for kind 1)\n"
    "  --channel inner|wifi\n"
    "                      kind 5 in the passive mode: the channel, and so the baud rate (default wifi)\n"
    "  --version M.N       version sent with the finish command (default: [ver] version, else 1.0)\n"
    "  --command-pause MS  wait MS milliseconds before each command frame, for a slow device\n"
    "                      (default: [com] commandpause of config.ini, else 0)\n"
    "  --no-reply-check    act on the device's replies even when their checksum fails, for a\n"
    "                      device that sends wrong checksums (default: [com] checkreplies, else on)\n"
    "  --no-reply-timing   count a packet's acknowledgement however soon it follows the packet, for a\n"
    "                      product whose port ignores the rate (default: [com] replytiming, else on)\n"
    "  --wait SECONDS      keep sending the first link, a try a second, until the product answers or\n"
    "                      SECONDS have passed (reset it meanwhile); without it one try\n"
    "  --verify            after the end command link again, read the version and fail when it or the\n"
    "                      update time is not what the finish command wrote\n"
    "  --dry-run           check the image, open and close every port, and send nothing\n"
    "  --packet-file PATH  also write the packet file to PATH (otherwise it lives in a temporary folder)\n"
    "  --trace FILE        every frame sent and received, per port, with a time stamp, as JSON lines\n"
    "  --json              the events on standard output, one JSON object a line (start, phase,\n"
    "                      progress, retry, device-message, outcome, end), and nothing else there\n"
    "  --quiet             print each port's outcome only\n"
    "  -h, --help          show this text\n"
    "\n"
    "Progress goes to standard error, each plain line and each JSON event with its time: a live line per port on a terminal, otherwise a line per port\n"
    "at each 10% and at most one a second in between. Results and the summary table go to standard\n"
    "output. Ctrl-C (or SIGTERM, or SIGHUP from a closed terminal) stops every port before its next\n"
    "packet and closes it; those ports end \"cancelled\".\n"
    "\n"
    "exit status (with several ports, the highest of any port):\n"
    "  0    every port complete\n"
    "  1    an update failed on the device side: link, acknowledgement, device error, port lost\n"
    "  2    wrong usage\n"
    "  3    the image was refused: unreadable, not HEX, wrong kind marker, check failed, empty\n"
    "  4    a port could not be opened\n"
    "  5    a run's record could not be written to updates.log (standard error names the file and why)\n"
    "  130  cancelled with Ctrl-C (or SIGTERM, SIGHUP)\n"
    "\n"
    "example, two products at once:\n"
    "  qxr-flash flash --kind 2 --port COM7 --port COM8 RVN_v2.hex\n";

const char* const kStationHelp =
    "usage: qxr-flash station --kind N --port PORT [--port PORT]... [OPTIONS] IN.hex\n"
    "The production bench: every port updates one product after another until Ctrl-C, each on its\n"
    "own thread. For each product a port waits until it answers the first link (a try a second),\n"
    "updates it, records it in updates.log, prints one PASS or FAIL line (time, port, unit number on\n"
    "that port), then waits until the product is gone (no answer to the first link for 3 seconds, or\n"
    "the port going away) before it waits for the next one. A product that fails and stays is one\n"
    "unit: a refusal is an answer. Each port's live line keeps its last verdict until the next product\n"
    "starts: \"PASS unit 7: remove the product\", \"FAIL unit 8 (<cause>): put it aside\", green and\n"
    "red on a terminal with colour (none when NO_COLOR is set). A port whose device goes away, or is\n"
    "not there at the start, reads \"waiting for COM8 to come back\" and is opened again when it is.\n"
    "Ctrl-C, SIGTERM or SIGHUP (a closed terminal) ends it with the units passed, failed and cancelled\n"
    "per port; a unit cut short counts as cancelled.\n"
    "\n"
    "  --kind, --port, --mode, --address, --channel, --version, --command-pause, --no-reply-check,\n"
    "  --no-reply-timing, --verify, --json, --quiet, --trace, --packet-file, --dry-run: as for flash\n"
    "  (see flash --help)\n"
    "  --station NAME      the bench's name, kept in each record (default: the host's name); unit\n"
    "                      numbers go on from the last one recorded for the station and port\n"
    "  --operator NAME     the operator's name, kept in each record (default: the login name)\n"
    "  --bell              ring the terminal's bell at every FAIL\n"
    "  -h, --help          show this text\n"
    "\n"
    "PASS and FAIL lines and the summary go to standard output, progress to standard error.\n"
    "exit status: whether every unit passed:\n"
    "  0    every unit passed (or none came)\n"
    "  1    a unit failed\n"
    "  2    wrong usage\n"
    "  3    the image was refused\n"
    "  4    a port could not be opened though its device is there (another program holds it, no rights)\n"
    "  5    a unit's record could not be written to updates.log\n"
    "  130  a unit was cut short by Ctrl-C, SIGTERM or SIGHUP\n"
    "  With several of these, the highest.\n"
    "\n"
    "example:\n"
    "  qxr-flash station --kind 2 --port COM7 --port COM8 --station bench-3 --operator li RVN_v2.hex\n";

namespace {

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// Options that take a value, in the order --help lists them.
constexpr std::string_view kValueOptions[] = {"--kind",          "--port",        "--mode",    "--address",
                                              "--channel",       "--version",     "--wait",    "--station",
                                              "--command-pause", "--packet-file", "--trace",   "--operator"};
constexpr std::string_view kFlagOptions[] = {"--json", "--quiet", "--verify", "--dry-run", "--no-reply-check",
                                             "--no-reply-timing", "--bell"};
// Longest --wait: a day, so the milliseconds stay far inside their type.
constexpr int32_t kMaxWaitSeconds = 86400;

// Options that belong to one of the two commands only.
bool AllowedFor(std::string_view option, UpdateCommand command) {
    if (option == "--station" || option == "--operator" || option == "--bell") return command == UpdateCommand::Station;
    // A station waits for every product anyway.
    if (option == "--wait") return command == UpdateCommand::Flash;
    return true;
}

template <typename List>
bool Contains(const List& list, std::string_view item) {
    return std::find(std::begin(list), std::end(list), item) != std::end(list);
}

std::optional<UsageError> ApplyValue(FlashOptions& options, std::string_view name, const std::string& value) {
    if (name == "--kind") {
        const std::optional<int32_t> kind = ParseDecimal(value);
        if (!kind || *kind < 1 || *kind > 5)
            return UsageError{"--kind must be 1 to 5, not \"" + value + "\""};
        options.kind = *kind;
    } else if (name == "--port") {
        if (value.empty()) return UsageError{"--port needs a port name such as COM7"};
        if (Contains(options.ports, value)) return UsageError{"--port " + value + " is given twice"};
        options.ports.push_back(value);
    } else if (name == "--mode") {
        if (value != "passive" && value != "online")
            return UsageError{"--mode must be passive or online, not \"" + value + "\""};
        options.online = value == "online";
    } else if (name == "--address") {
        const std::optional<int32_t> address = ParseDecimal(value);
        if (!address || *address < 0 || *address > kMaxModuleAddress)
            return UsageError{"--address must be 0 to " + std::to_string(kMaxModuleAddress) +
                              " (modules listen under these addresses), not \"" + value + "\""};
        options.address = *address;
    } else if (name == "--channel") {
        if (value != "inner" && value != "wifi")
            return UsageError{"--channel must be inner or wifi, not \"" + value + "\""};
        options.channel = value == "inner" ? kChannelInner : kChannelWifi;
    } else if (name == "--version") {
        if (!ParseVersionText(value))
            return UsageError{"--version must be two numbers 0 to 255 joined by a point (1.8), not \"" +
                              value + "\""};
        options.version = value;
    } else if (name == "--command-pause") {
        const std::optional<int32_t> pause = ParseDecimal(value);
        if (!pause || *pause < 0)
            return UsageError{"--command-pause must be a number of milliseconds, 0 or more, not \"" + value +
                              "\""};
        options.commandPauseMs = static_cast<uint32_t>(*pause);
    } else if (name == "--packet-file") {
        if (value.empty()) return UsageError{"--packet-file needs a file name"};
        options.packetFile = value;
    } else if (name == "--trace") {
        if (value.empty()) return UsageError{"--trace needs a file name"};
        options.tracePath = value;
    } else if (name == "--wait") {
        const std::optional<int32_t> seconds = ParseDecimal(value);
        if (!seconds || *seconds < 1 || *seconds > kMaxWaitSeconds)
            return UsageError{"--wait must be a number of seconds, 1 to 86400, not \"" + value + "\""};
        options.waitSeconds = static_cast<uint32_t>(*seconds);
    } else if (name == "--station" || name == "--operator") {
        if (value.empty()) return UsageError{std::string(name) + " needs a name"};
        (name == "--station" ? options.stationName : options.operatorName) = value;
    }
    return std::nullopt;
}

}  // namespace

std::variant<FlashOptions, UsageError> ParseFlashOptions(CommandArgs args, UpdateCommand command) {
    FlashOptions options;
    // --help wins wherever it stands, so a half-written command line can still ask for it.
    if (std::any_of(args.begin(), args.end(), IsHelp)) {
        options.help = true;
        return options;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.starts_with("-") && arg.size() > 1) {
            if (Contains(kFlagOptions, arg) && AllowedFor(arg, command)) {
                (arg == "--json"             ? options.json
                 : arg == "--quiet"          ? options.quiet
                 : arg == "--verify"         ? options.verify
                 : arg == "--no-reply-check" ? options.noReplyCheck
                 : arg == "--no-reply-timing" ? options.noReplyTiming
                 : arg == "--bell"           ? options.bell
                                             : options.dryRun) = true;
                continue;
            }
            if (!Contains(kValueOptions, arg) || !AllowedFor(arg, command))
                return UsageError{"unknown option " + std::string(arg) + "; allowed: " +
                                  (command == UpdateCommand::Flash
                                       ? "--kind, --port, --mode, --address, --channel, --version, "
                                         "--command-pause, --no-reply-check, --no-reply-timing, --wait, --verify, --dry-run, --packet-file, "
                                         "--trace, "
                                         "--json, --quiet, --help"
                                       : "--kind, --port, --mode, --address, --channel, --version, "
                                         "--command-pause, --no-reply-check, --no-reply-timing, --verify, --dry-run, --station, --operator, "
                                         "--bell, --packet-file, --trace, --json, --quiet, --help")};
            if (i + 1 >= args.size()) return UsageError{std::string(arg) + " needs a value"};
            if (auto error = ApplyValue(options, arg, std::string(args[++i]))) return *error;
            continue;
        }
        if (!options.hexPath.empty())
            return UsageError{"one image only: \"" + options.hexPath + "\" and \"" + std::string(arg) +
                              "\" given"};
        options.hexPath = arg;
    }
    if (options.kind == 0) return UsageError{"--kind is required: 1 to 5"};
    if (options.hexPath.empty()) return UsageError{"no image given: the HEX file comes last"};
    if (options.json && options.quiet) return UsageError{"--json and --quiet exclude each other"};
    if (options.online && command == UpdateCommand::Station)
        return UsageError{"--mode online: the station waits for each product's reset, the passive mode"};
    if (options.online && options.waitSeconds)
        return UsageError{"--wait: the online mode connects the module, which needs no reset"};
    if (const ProductKindInfo* kind = FindProductKind(options.kind); options.online && !kind->onlineMode)
        return UsageError{"--mode online: kind " + std::to_string(options.kind) + " (" +
                          std::string(kind->caption) + ") has the passive mode only"};
    return options;
}

ProgressStyle StyleFor(const FlashOptions& options, bool stderrIsTerminal) {
    if (options.json) return ProgressStyle::Json;
    if (options.quiet) return ProgressStyle::Quiet;
    return stderrIsTerminal ? ProgressStyle::Live : ProgressStyle::Lines;
}

}  // namespace qxr::cli
