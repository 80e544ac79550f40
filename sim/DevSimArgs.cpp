/*
 * Turns qxr-devsim's command line into a DevSimConfig. ParseDevSimArgs walks the arguments once
 * and fills either the simulator's SimOptions or the pseudo-terminal's PtyOptions. Each value goes
 * through a small parser that checks it and throws ArgError, whose message begins with the
 * option's name. An option takes its value from the next argument or after '=' in the same
 * argument. A repeated single-value option overwrites the earlier value, while --drop-ack,
 * --drop-packet and --error-reply append. DevSimUsage returns the help text for these options.
 */
#include "sim/DevSimArgs.h"

#include <cctype>
#include <cstdint>
#include <map>

#include "protocol/FrameCodec.h"

namespace qxr::sim {
namespace {

// Every parse error ends here, e.g. "--delay: '5s' is not a number".
[[noreturn]] void Fail(const std::string& option, const std::string& problem) {
    throw ArgError(option + ": " + problem);
}

// A whole decimal number (or 0x hex when `hexAllowed`) within [min, max].
uint64_t Number(const std::string& text, uint64_t min, uint64_t max, const std::string& option,
                bool hexAllowed = false) {
    int base = 10;
    std::string digits = text;
    // The prefix is only stripped when something follows it, so a bare "0x" keeps its 'x' and is
    // rejected below.
    if (hexAllowed && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    // Twelve digits, even in hex (at most 2^48 - 1), cannot overflow uint64_t, so the loop below
    // never wraps. Signs, spaces and empty text all fail.
    if (digits.empty() || digits.size() > 12) Fail(option, "'" + text + "' is not a number");
    uint64_t value = 0;
    for (char c : digits) {
        int digit = -1;
        if (std::isdigit(static_cast<unsigned char>(c)))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (digit < 0) Fail(option, "'" + text + "' is not a number");
        // For "0x1F": 0 * 16 + 1 = 1, then 1 * 16 + 15 = 31.
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    // Both bounds are inclusive.
    if (value < min || value > max)
        Fail(option, "'" + text + "' is outside " + std::to_string(min) + " to " + std::to_string(max));
    return value;
}

// Empty parts are kept: "1,,2" gives {"1", "", "2"}, a trailing separator gives a trailing "", and
// "" gives {""}. Number later rejects each empty part.
std::vector<std::string> SplitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        // When no separator is left, npos takes the rest of the text as the last part.
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Names are tried first, so "finish" and "0x83" both work. Anything else must be a number from 0
// to 255, decimal or 0x hex.
uint8_t CommandCode(const std::string& text, const std::string& option) {
    static const std::map<std::string, uint8_t> kNames = {{"first-link", cmd::kFirstLink},
                                                          {"second-link", cmd::kSecondLink},
                                                          {"data", cmd::kDataPacket},
                                                          {"data-packet", cmd::kDataPacket},
                                                          {"finish", cmd::kFinish},
                                                          {"write-encryption", cmd::kWriteEncryption},
                                                          {"read-encryption", cmd::kReadEncryption},
                                                          {"read-version", cmd::kReadVersion},
                                                          {"end", cmd::kEnd}};
    if (auto found = kNames.find(text); found != kNames.end()) return found->second;
    return static_cast<uint8_t>(Number(text, 0, 255, option, true));
}

std::array<uint8_t, 8> VersionInfo(const std::string& text, const std::string& option) {
    const std::vector<std::string> parts = SplitText(text, '-');
    // The version's '.' cannot clash with the '-' split, so it ends up whole in the seventh part.
    if (parts.size() != 7) Fail(option, "expected YEAR-MONTH-DAY-HOUR-MINUTE-SECOND-MAJOR.MINOR");
    const std::vector<std::string> version = SplitText(parts[6], '.');
    if (version.size() != 2) Fail(option, "the version is MAJOR.MINOR, e.g. 1.8");
    // "2019-7-9-12-30-0-1.8" gives {19, 7, 9, 12, 30, 0, 1, 8}. The year is kept as an offset from
    // 2000, which is why it is limited to 2000 through 2255. The day is not checked against its
    // month.
    return {static_cast<uint8_t>(Number(parts[0], 2000, 2255, option) - 2000),
            static_cast<uint8_t>(Number(parts[1], 1, 12, option)),
            static_cast<uint8_t>(Number(parts[2], 1, 31, option)),
            static_cast<uint8_t>(Number(parts[3], 0, 23, option)),
            static_cast<uint8_t>(Number(parts[4], 0, 59, option)),
            static_cast<uint8_t>(Number(parts[5], 0, 59, option)),
            static_cast<uint8_t>(Number(version[0], 0, 255, option)),
            static_cast<uint8_t>(Number(version[1], 0, 255, option))};
}

// The port name ends up as a key in config.ini: letters, digits and underscores only, so it cannot
// carry a line break or a "=" into that file.
std::string PortName(const std::string& text, const std::string& option) {
    // Beyond the character rule, the name must be 1 to 32 characters long.
    if (text.empty() || text.size() > 32) Fail(option, "give a name such as COM7");
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            Fail(option, "give a name such as COM7");
    return text;
}

std::string PathValue(const std::string& text, const std::string& option) {
    // Any non-empty text is taken as it stands; only an empty name is refused, e.g. from "--log=".
    if (text.empty()) Fail(option, "needs a file name");
    return text;
}

}  // namespace

DevSimConfig ParseDevSimArgs(const std::vector<std::string>& args) {
    DevSimConfig config;
    SimOptions& sim = config.sim;
    PtyOptions& pty = config.pty;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string option = args[i];
        std::string value;
        bool hasValue = false;
        // Only arguments starting with "--" are split at their first '=': "--delay=300" becomes
        // option "--delay" with value "300". A single-dash argument such as "-h=1" is never split
        // and ends up as an unknown option.
        if (const size_t eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = option.substr(eq + 1);
            option = option.substr(0, eq);
            hasValue = true;
        }
        // The inline value is used if there is one. Otherwise the next argument is consumed and i
        // advances, so the loop does not read it again as an option; a value-taking option in last
        // place fails with "needs a value".
        auto next = [&]() -> const std::string& {
            if (!hasValue) {
                if (i + 1 >= args.size()) Fail(option, "needs a value");
                value = args[++i];
                hasValue = true;
            }
            return value;
        };
        // Rejects an inline value on a switch, such as "--garbage=1". A following argument is
        // never taken, so it gets parsed as the next option.
        auto flag = [&] {
            if (hasValue) Fail(option, "takes no value");
        };

        if (option == "--help" || option == "-h") {
            flag();
            config.help = true;
        } else if (option == "--version") {
            flag();
            config.version = true;
        } else if (option == "--image-out") {
            sim.imageOut = PathValue(next(), option);
        } else if (option == "--port-name") {
            pty.portName = PortName(next(), option);
        } else if (option == "--module-address") {
            const std::string& text = next();
            // "any" maps to kAnyAddress; anything else must be 0 to 255.
            sim.moduleAddress = text == "any" ? kAnyAddress : static_cast<int>(Number(text, 0, 255, option));
        } else if (option == "--module-channel") {
            const std::string& text = next();
            if (text == "inner")
                sim.moduleChannel = ModuleChannel::Inner;
            else if (text == "wifi")
                sim.moduleChannel = ModuleChannel::Wifi;
            else if (text == "any")
                sim.moduleChannel = ModuleChannel::Any;
            else
                Fail(option, "expected inner, wifi or any");
        } else if (option == "--module-gate") {
            flag();
            sim.moduleGate = true;
        } else if (option == "--test-peer") {
            flag();
            sim.testPeer = true;
        } else if (option == "--drop-ack") {
            // Each comma-separated entry is checked on its own, from 1 upward, since
            // acknowledgements are counted from 1.
            for (const std::string& part : SplitText(next(), ','))
                sim.dropAcks.push_back(static_cast<uint32_t>(Number(part, 1, UINT32_MAX, option)));
        } else if (option == "--drop-packet") {
            const std::vector<std::string> parts = SplitText(next(), ':');
            if (parts.size() > 2) Fail(option, "expected PACKET or PACKET:ATTEMPTS");
            DropPacketFault fault;
            // "5:3" sets packet 5 and 3 attempts, while "5" alone keeps DropPacketFault's own
            // attempts value. A third field is refused above.
            fault.number = static_cast<uint16_t>(Number(parts[0], 0, 65535, option));
            if (parts.size() == 2)
                fault.attempts = static_cast<uint32_t>(Number(parts[1], 1, UINT32_MAX, option));
            sim.dropPackets.push_back(fault);
        } else if (option == "--error-reply") {
            const std::vector<std::string> parts = SplitText(next(), ':');
            if (parts.size() > 3) Fail(option, "expected CODE[:COMMAND[:PACKET]]");
            ErrorReplyFault fault;
            fault.code = static_cast<uint8_t>(Number(parts[0], 0, 255, option));
            // "3:finish" sets code 3 on the finish command, and "4:data:12" sets code 4 on data
            // packet 12 only. Fields that are left out keep ErrorReplyFault's own values.
            if (parts.size() >= 2) fault.command = CommandCode(parts[1], option);
            if (parts.size() == 3) fault.packet = static_cast<uint16_t>(Number(parts[2], 1, 65535, option));
            sim.errorReplies.push_back(fault);
        } else if (option == "--delay") {
            sim.replyDelayMs = static_cast<uint32_t>(Number(next(), 0, 600000, option));
        } else if (option == "--garbage") {
            flag();
            sim.garbage = true;
        } else if (option == "--split") {
            flag();
            sim.split = true;
        } else if (option == "--split-gap") {
            sim.splitGapMs = static_cast<uint32_t>(Number(next(), 0, 600000, option));
        } else if (option == "--self-link") {
            sim.selfLinkMs = static_cast<uint32_t>(Number(next(), 0, 600000, option));
        } else if (option == "--swap-after") {
            sim.swapAfterMs = static_cast<uint32_t>(Number(next(), 0, 600000, option));
        } else if (option == "--stale-version") {
            flag();
            sim.staleVersion = true;
        } else if (option == "--line-rate") {
            const std::string& text = next();
            // "auto" gives kAutoLineRate, "off" gives 0, and any number must be 50 to 4000000.
            pty.lineRate = text == "auto"  ? kAutoLineRate
                           : text == "off" ? 0
                                           : static_cast<uint32_t>(Number(text, 50, 4000000, option));
        } else if (option == "--version-info") {
            sim.versionInfo = VersionInfo(next(), option);
        } else if (option == "--encryption-flag") {
            // Only 0 or 1 is accepted.
            sim.encryptionFlag = static_cast<uint8_t>(Number(next(), 0, 1, option));
        } else if (option == "--bad-frame-reply") {
            sim.badFrameReply = static_cast<uint8_t>(Number(next(), 0, 255, option));
        } else if (option == "--busy-ms") {
            sim.busyMs = static_cast<uint32_t>(Number(next(), 0, 600000, option));
        } else if (option == "--log") {
            pty.logPath = PathValue(next(), option);
        } else if (option == "--status") {
            pty.statusPath = PathValue(next(), option);
        } else if (option == "--exit-after-finish") {
            flag();
            pty.exitAfterFinish = true;
        } else {
            // Quotes the argument as given, including any "=value" part, since option has already
            // been cut at the '='.
            throw ArgError("unknown option '" + args[i] + "' (see --help)");
        }
    }
    // help and version are only recorded here; what to do with them is left to the caller.
    return config;
}

std::string DevSimUsage() {
    // The raw string prints exactly as laid out, so any option added to the parser above needs its
    // line here too.
    return R"(Usage: qxr-devsim [OPTION]...
Simulates the product on a pseudo-terminal: its boot loader, the module in front of it and the
serial test peer. Prints the terminal's path on the first line and a config.ini line for the
[devices] section on the second, then serves the line until SIGTERM or SIGINT.

Device:
  --image-out FILE          write the received image (packets in number order) at the finish command
  --version-info Y-M-D-h-m-s-MAJ.MIN
                            what read-version reports (default 2019-7-9-12-30-0-1.8)
  --encryption-flag 0|1     the flag read-encryption reports until a write changes it (default 0)
  --stale-version           read-version keeps reporting --version-info after a finish (by default
                            it reports what the last finish command wrote)
  --bad-frame-reply CODE    answer a frame that fails its checks with this reply code (default: silent;
                            3 is "Receive Check Error")
  --busy-ms MS              after each data packet it keeps, write the flash for MS milliseconds,
                            drop whatever arrives meanwhile, then acknowledge it (default 0)

Module and test peer:
  --module-address N|any    address the module and the test peer answer (default 0)
  --module-channel inner|wifi|any
                            answer the module poll only at 57600 (inner) or 115200 (wifi) baud,
                            or at any rate (default any)
  --module-gate             ignore command frames until the module has been linked
  --test-peer               answer the 8-byte serial test message with 9 bytes

Faults:
  --drop-ack N[,N...]       drop the Nth acknowledgement (counted from 1 over all of them); repeatable
  --drop-packet K[:M]       drop the acknowledgements of data packet K, or of its first M attempts
                            only (K:3 acknowledges the fourth attempt); repeatable
  --error-reply CODE[:CMD[:PACKET]]
                            answer command CMD (default data; a name such as first-link, finish,
                            read-version, or a code such as 0x83) with reply CODE (3, 4 or 7 are
                            the device's errors), for data packets only at packet number PACKET
  --delay MS                start every reply MS milliseconds after its command
  --garbage                 send stray bytes in front of every reply
  --split                   send every reply in two bursts...
  --split-gap MS            ...with MS milliseconds between them (default 150)
  --self-link MS            send the first-link reply unasked, MS milliseconds after the program
                            opens the port
  --line-rate BAUD|auto|off pace both directions as a line at BAUD (auto: the program's rate) would,
                            10 bits a byte (default auto, as a product behind a UART; off: every
                            byte at once, as a port that ignores the rate)

Products:
  --swap-after MS           a stream of products: after each end command the product leaves the
                            line for MS milliseconds (nothing answers), then a new one answers; a %n
                            in --image-out becomes the product's number

Running:
  --port-name NAME          port name in the printed config.ini line (default COM7)
  --log FILE                one line per frame received or sent
  --status FILE             counters at exit, one key=value a line
  --exit-after-finish       exit once the finish command is acknowledged and the end command came
                            (or 2 s passed)
  --version                 show the program's version
  -h, --help                show this text
)";
}

}  // namespace qxr::sim
