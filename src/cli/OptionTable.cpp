/*
 * The table of every option of every command, and the lookup and refusal wording built on it. Each
 * row names the commands that take it, its value kind, and its range, choices or check. FindOption
 * returns the first row that matches a name or alias for a command. That lets one name have
 * separate rows for separate commands, such as --kind for flash and station versus job, or --json
 * with different help per command. RangeText, ChoicesText and RefusalText turn a row into the "--x
 * must be ..., not ..." line that the parser reports. Row order is also the order of every --help
 * and of AllowedOptionsText.
 */
#include "cli/OptionTable.h"

#include <algorithm>

#include "image/ProductKinds.h"
#include "update/ModuleConnect.h"
#include "update/PortEngine.h"

namespace qxr::cli {
namespace {

// Longest --wait: a day, so the milliseconds stay far inside their type.
constexpr int64_t kMaxWaitSeconds = 86400;
// The serial test sends its address as one byte.
constexpr int64_t kMaxTestAddress = 255;

// Flash and station take the same updating options, so rows name this pair rather than listing
// both commands.
constexpr CommandSet kUpdating = Command::Flash | Command::Station;
// Info, encryption and test share the --port row through this set.
constexpr CommandSet kServicing = Command::Info | Command::Encryption | Command::Test;

// The value is copied into a std::string for ParseVersionText. As a row check this refuses an
// unreadable version at parse time, which lets job make read the parsed version without testing
// it.
bool IsVersionText(std::string_view value) { return ParseVersionText(std::string(value)).has_value(); }

// In the order every --help lists them: a command's own options keep their places among the rest.
const OptionRow kOptions[] = {
    {.name = "--kind",
     .value = OptionValue::Integer,
     .valueName = "N",
     .commands = kUpdating,
     .help = "product kind: 1 KPL, 2 RVN9.6/10.4, 3 Q7-MA, 4 Q7-MK, 5 Hive_5.0 (required unless --job)",
     .minimum = 1,
     .maximum = kKindCount},
    // A job file is made from the kind, so there it is always required.
    {.name = "--kind",
     .value = OptionValue::Integer,
     .valueName = "N",
     .commands = Command::Job,
     .help = "product kind: 1 KPL, 2 RVN9.6/10.4, 3 Q7-MA, 4 Q7-MK, 5 Hive_5.0 (required)",
     .minimum = 1,
     .maximum = kKindCount},
    {.name = "--port",
     .value = OptionValue::Port,
     .valueName = "PORT",
     .commands = kUpdating | kServicing,
     .help = "a port, a COM name or a device path (/dev/ttyUSB0); give it once for each product (default: "
             "[com] port of config.ini)",
     .manDetail = "With neither, nothing is guessed and the command stops with exit status 2. "
                  "A port that must stay the same after its adapter is plugged into another socket is "
                  "named by the adapter's USB serial number, usb:SERIAL (the stable column of "
                  "qxr-flash ports), or on Linux by a /dev/serial/by-id or /dev/serial/by-path link; "
                  "it goes by the COM name that opens its device where there is one.",
     .repeatable = true,
     .needs = "a port name such as COM7"},
    {.name = "--mode",
     .value = OptionValue::Choice,
     .commands = kUpdating,
     .help = "passive (reset or restart the product by hand; the default) or online active, which connects the "
             "module first",
     .manDetail = "The station takes the passive mode only: it waits for each product's reset.",
     .choices = "passive|online"},
    {.name = "--address",
     .value = OptionValue::Integer,
     .valueName = "N",
     .commands = kUpdating,
     .help = "module address for the online mode, 0 to 63 (default 0, 1 for kind 1)",
     .minimum = 0,
     .maximum = kMaxModuleAddress},
    {.name = "--address",
     .value = OptionValue::Integer,
     .valueName = "N",
     .commands = Command::Test,
     .help = "the module address, 0 to 255 (required)",
     .minimum = 0,
     .maximum = kMaxTestAddress},
    {.name = "--channel",
     .value = OptionValue::Choice,
     .commands = kUpdating,
     .help = "kind 5 in the passive mode: the channel, and so the baud rate (default wifi)",
     .choices = "inner|wifi"},
    {.name = "--version",
     .value = OptionValue::Text,
     .valueName = "M.N",
     .commands = kUpdating,
     .help = "version sent with the finish command (default: [ver] version of config.ini, else 1.0)",
     .check = IsVersionText,
     .refusal = "two numbers 0 to 255 joined by a point (1.8)"},
    {.name = "--command-pause",
     .value = OptionValue::Integer,
     .valueName = "MS",
     .commands = kUpdating,
     .help = "wait MS milliseconds before each command frame, for a slow device (default: [com] commandpause of "
             "config.ini, else 0)",
     .minimum = 0,
     .counts = "milliseconds"},
    {.name = "--no-reply-check",
     .commands = kUpdating,
     .help = "act on the device's replies even when their checksum fails, for a device that sends wrong "
             "checksums (default: [com] checkreplies, else on)",
     .manDetail = "Their LENGTH and hex digits go unchecked too, as older tools did. A damaged reply can turn the "
                  "device's refusal of a packet into an acknowledgement."},
    {.name = "--no-reply-timing",
     .commands = kUpdating,
     .help = "count a packet's acknowledgement however soon it follows the packet, for a product whose port "
             "ignores the rate (default: [com] replytiming, else on)",
     .manDetail = "On, an acknowledgement that arrives sooner than nine tenths of the packet's line time at the "
                  "port's rate answers an earlier send, never this one; turn it off only for a USB device that is "
                  "no UART or a pseudo-terminal without pacing."},
    {.name = "--no-early-sync",
     .commands = kUpdating,
     .help = "wait the whole 5 s for a packet's acknowledgement before asking the product with a sync "
             "(default: [com] earlysync, else on: a packet late by more than the product's own answers "
             "have been is asked after at once)",
     .manDetail = "Every packet is closed by a sync (a read of the encryption flag or the version, whose reply "
                  "nothing else uses), so a lost or damaged frame costs one resend. A product that does not "
                  "answer a sync has its replies counted and timed instead; the record then says so."},
    {.name = "--wait",
     .value = OptionValue::Integer,
     .valueName = "SECONDS",
     .commands = Command::Flash | Command::Info,
     .help = "keep sending the first link, a try a second, until the product answers or SECONDS have passed "
             "(reset it meanwhile); without it one try",
     .manDetail = "Meanwhile the live line of flash reads \"reset the product now (27 s left)\".",
     .minimum = 1,
     .maximum = kMaxWaitSeconds,
     .counts = "seconds"},
    {.name = "--baud",
     .value = OptionValue::Integer,
     .valueName = "RATE",
     .commands = Command::Info | Command::Encryption,
     .help = "the line's rate (default: [com] baudrate of config.ini, else 57600)",
     .minimum = 1,
     .refusal = "a baud rate such as 57600"},
    {.name = "--verify",
     .commands = kUpdating,
     .help = "after the end command link again, read the version and fail when it or the update time is not "
             "what the finish command wrote",
     .manDetail = "The run then fails with, for example, \"version read back 1.7, written 1.8\"."},
    {.name = "--dry-run",
     .commands = kUpdating,
     .help = "check the image, open and close every port, and send nothing"},
    {.name = "--station",
     .value = OptionValue::Text,
     .valueName = "NAME",
     .commands = Command::Station,
     .help = "the bench's name, kept in each record (default: the host's name); unit numbers go on from the last "
             "one recorded for the station and port",
     .needs = "a name"},
    {.name = "--operator",
     .value = OptionValue::Text,
     .valueName = "NAME",
     .commands = Command::Station,
     .help = "the operator's name, kept in each record (default: the login name)",
     .needs = "a name"},
    {.name = "--bell", .commands = Command::Station, .help = "ring the terminal's bell at every FAIL"},
    {.name = "--job",
     .value = OptionValue::File,
     .valueName = "FILE",
     .commands = kUpdating,
     .help = "the released job: kind, mode, version and HEX file from FILE; a HEX file given as well must be "
             "the released image",
     .manDetail = "The HEX file the job names is looked for beside the job file. An image whose SHA-256 differs "
                  "from the job's is refused before any port is touched, with exit status 3; --kind, --mode or "
                  "--version that contradict the job are a usage error. Each record names the job.",
     .needs = "a file name"},
    {.name = "--serial",
     .value = OptionValue::Text,
     .valueName = "S",
     .commands = Command::Flash,
     .help = "the unit's serial number, kept in its record (one port only)",
     .needs = "a serial number"},
    {.name = "--serials",
     .value = OptionValue::Choice,
     .commands = Command::Station,
     .help = "scan: before each unit the port waits for its serial, scanned from the unit's label (standard "
             "input, a line each)",
     .manDetail = "See SERIAL NUMBERS AND JOBS below for the procedure.",
     .choices = "scan"},
    {.name = "--serial-pattern",
     .value = OptionValue::Text,
     .valueName = "REGEX",
     .commands = kUpdating,
     .help = "a serial must match the whole of REGEX (ECMAScript syntax), else it is refused as a misread",
     .needs = "a regular expression"},
    {.name = "--no-repeat",
     .commands = kUpdating,
     .help = "refuse a serial that passed before in this data folder, before anything is sent",
     .manDetail = "Without it such a serial is flashed again, and the port's line says when and where it passed "
                  "before."},
    {.name = "--count",
     .value = OptionValue::Integer,
     .valueName = "N",
     .commands = Command::Station,
     .help = "end the station once N units have passed, on all ports together",
     .manDetail = "The status line reads \"37 of 200 passed\" meanwhile. Ports waiting for a product stop at once; a "
                  "port in the middle of a unit when the count is reached finishes that unit (its product is never "
                  "left half updated), so a few more than N may pass. Then the summary comes as at Ctrl-C.",
     .minimum = 1,
     .counts = "units"},
    {.name = "--max-fails",
     .value = OptionValue::Integer,
     .valueName = "N",
     .commands = Command::Station,
     .help = "stop a port after N failures in a row (\"COM7 stopped: 3 failures in a row: check the fixture\"); "
             "the other ports go on",
     .manDetail = "A PASS starts the run of failures over. When every port has stopped, the station ends with "
                  "exit status 6.",
     .minimum = 1,
     .counts = "failures"},
    {.name = "--on-result",
     .value = OptionValue::Text,
     .valueName = "CMD",
     .commands = Command::Station,
     .help = "run CMD through the shell after each unit that passed or failed (a label printer, the line's MES)",
     .manDetail = "Its environment holds QXR_PORT (the COM name), QXR_UNIT (the unit's number), QXR_SERIAL (the "
                  "serial number, empty when none was scanned), QXR_RESULT (PASS or FAIL) and QXR_OUTCOME (\"complete\" "
                  "or the cause of the failure). A cancelled unit runs no command. It may take 30 seconds and is "
                  "stopped after that; when it fails, the port's line says so, and the station goes on.",
     .needs = "a command"},
    {.name = "--retry-unit",
     .value = OptionValue::Integer,
     .valueName = "N",
     .commands = Command::Station,
     .help = "try a unit that failed on the line (no answer, damaged replies, the link lost) up to N times more "
             "before it is a FAIL (default 0)",
     .manDetail = "A refusal by the product (device errors 3, 4 and 7, a refused image) and a port that went away "
                  "are never tried again. Each try leaves its record, with the same unit number and the try's "
                  "number in its \"try\" field.",
     .minimum = 0,
     .maximum = 3,
     .counts = "tries"},
    {.name = "--packet-file",
     .value = OptionValue::File,
     .valueName = "PATH",
     .commands = kUpdating,
     .help = "also write the packet file to PATH (otherwise it lives in a temporary folder)",
     .needs = "a file name"},
    {.name = "--trace",
     .value = OptionValue::File,
     .valueName = "FILE",
     .commands = kUpdating,
     .help = "every frame sent and received, per port, with a time stamp, as JSON lines",
     .manDetail = "The bytes go in hex, each command frame decoded; the time stamp is monotonic.",
     .needs = "a file name"},
    {.name = "--json",
     .commands = kUpdating,
     .help = "the events on standard output, one JSON object a line (start, phase, progress, retry, "
             "device-message, outcome, end), and nothing else there"},
    {.name = "--json",
     .commands = Command::Info,
     .help = "one JSON object a port: version, updated, encryption"},
    {.name = "--json",
     .commands = Command::Ports | Command::Encryption | Command::Test,
     .help = "one JSON object a port, one a line"},
    {.name = "--names",
     .commands = Command::Ports,
     .help = "the COM names only, one a line (for shell completion)"},
    {.name = "--quiet",
     .commands = kUpdating,
     .help = "print each port's outcome only",
     .manDetail = "The outcomes come in the order the ports were given."},
    {.name = "--last",
     .value = OptionValue::Integer,
     .valueName = "N",
     .commands = Command::Log,
     .help = "only the N most recent updates",
     .minimum = 0,
     .counts = "updates"},
    {.name = "--json",
     .commands = Command::Log,
     .help = "the records as JSON lines, one a line, instead of the table"},
    {.name = "--csv", .commands = Command::Log, .help = "the records as CSV with every field, for a spreadsheet"},
    {.name = "--serial",
     .value = OptionValue::Text,
     .valueName = "S",
     .commands = Command::Log,
     .help = "only the updates of the unit with serial number S, earliest first",
     .manDetail = "The serial number is matched exactly; --last then takes the unit's latest updates.",
     .needs = "a serial number"},
    {.name = "--folder",
     .value = OptionValue::Folder,
     .valueName = "DIR",
     .commands = Command::Log,
     .help = "read DIR/updates.log",
     .needs = "a folder name"},
    {.name = "--online",
     .commands = Command::Job,
     .help = "the job updates in the online mode (module connect); else in the passive mode"},
    {.name = "--version",
     .value = OptionValue::Text,
     .valueName = "M.N",
     .commands = Command::Job,
     .help = "the version the job releases, sent with the finish command (required)",
     .check = IsVersionText,
     .refusal = "two numbers 0 to 255 joined by a point (1.8)"},
    {.name = "--no-check",
     .commands = Command::Convert,
     .help = "write the packet file without running the record check first"},
    {.name = "--help", .alias = "-h", .commands = CommandSet::All(), .help = "show this text"},
};

// A maximum equal to the largest int32_t is read as no upper bound. Minimum 1 with that maximum
// gives "1 or more"; minimum 0 with maximum 63 gives "0 to 63".
std::string RangeText(const OptionRow& option) {
    if (option.maximum == std::numeric_limits<int32_t>::max()) return std::to_string(option.minimum) + " or more";
    return std::to_string(option.minimum) + " to " + std::to_string(option.maximum);
}

std::string ChoicesText(std::string_view choices) {
    std::string text;
    // The choices are split on bars the same way CheckValue splits them. `start <= size` lets the
    // part after the last bar count too.
    for (size_t start = 0; start <= choices.size();) {
        size_t bar = choices.find('|', start);
        if (bar == std::string_view::npos) bar = choices.size();
        const bool last = bar == choices.size();
        // The first alternative gets no separator, middle ones get a comma and the last gets "or":
        // "passive|online" gives "passive or online", "a|b|c" gives "a, b or c", and "scan" stays
        // "scan".
        if (!text.empty()) text += last ? " or " : ", ";
        text += choices.substr(start, bar - start);
        // Stepping past the bar; after the last alternative `start` becomes size + 1 and the loop
        // ends.
        start = bar + 1;
    }
    return text;
}

}  // namespace

// The span covers the whole array in table order, which the man page and AllowedOptionsText rely
// on for their listing order.
std::span<const OptionRow> AllOptions() { return kOptions; }

// The first match wins, so two rows with one name must not share a command: the later row would
// never be found for that command.
const OptionRow* FindOption(std::string_view name, Command command) {
    const auto found = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const OptionRow& option) {
        // The alias is compared only when the row has one, so a row without an alias is matched by
        // its name alone.
        return option.commands.Has(command) && (option.name == name || (!option.alias.empty() && option.alias == name));
    });
    return found == std::end(kOptions) ? nullptr : &*found;
}

// The result is one line naming the option, what it must be, and the value it got, quoted.
std::string RefusalText(const OptionRow& option, std::string_view value) {
    std::string must;
    switch (option.value) {
        case OptionValue::Integer:
            // A row's own refusal text takes precedence for a number, e.g. --baud: "--baud must be
            // a baud rate such as 57600, not \"x\"".
            if (!option.refusal.empty())
                must = option.refusal;
            else
                must = (option.counts.empty() ? "" : "a number of " + std::string(option.counts) + ", ") +
                       RangeText(option);
            break;
        case OptionValue::Choice:
            // A refused choice lists every allowed value: "--mode must be passive or online, not
            // \"active\"".
            must = ChoicesText(option.choices);
            break;
        default:
            // Text, port, file and folder values use the row's refusal text, e.g. --version: "two
            // numbers 0 to 255 joined by a point (1.8)".
            must = option.refusal;
            break;
    }
    // The value is quoted as given, so an empty value shows as "".
    return std::string(option.name) + " must be " + must + ", not \"" + std::string(value) + "\"";
}

}  // namespace qxr::cli
