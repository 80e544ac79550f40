/*
 * Holds the table of qxr-flash subcommands, with one CommandRow per command giving its name,
 * synopsis, one-line summary, long description, closing help text and what words it takes after
 * the name. The table is a fixed array. FindCommand reads it by name, RowOf by Command value, and
 * AllCommands hands it out whole. The bash completion walks it in this order, so the row order is
 * the order in which command names are offered and their case arms written. Nothing in this file
 * acts on the texts: they are help only, and the behaviour they describe lives with each command's
 * run function.
 */
#include "cli/CommandTable.h"

#include <algorithm>
#include <stdexcept>

namespace qxr::cli {
namespace {

// Kept as a namespace-scope constexpr view of a string literal, so the row's view of it stays
// valid for the whole program. The long help texts live apart from their rows only to keep the
// table readable.
constexpr std::string_view kFlashDescription =
    "Writes IN.hex into one product, or into several at once: one --port for each. The image is\n"
    "converted and checked once; then every port runs its own update (link, packets, finish, end),\n"
    "all at the same time. config.ini gives the defaults, and its [devices] section maps COM names\n"
    "to devices: the current folder's, else the one in the user's data folder that the window uses;\n"
    "it is read, never written. Nothing is left in the current folder unless --packet-file asks for it.\n";

// The exit numbers listed here are the values of kExitOk, kExitFailed, kExitUsage,
// kExitImageRefused, kExitPortUnavailable, kExitNotRecorded and kExitCancelled in CliCommand.h.
// Changing one of those constants means changing this text to match, since nothing ties them
// together.
constexpr std::string_view kFlashEpilogue =
    "Progress goes to standard error, each plain line and each JSON event with its time: a live line per\n"
    "port on a terminal, otherwise a line per port at each 10% and at most one a second in between.\n"
    "Results and the summary table go to standard output. Ctrl-C (or SIGTERM, or SIGHUP from a closed\n"
    "terminal) stops every port before its next packet and closes it; those ports end \"cancelled\".\n"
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

// Text only: the waits, the unit counting and the PASS and FAIL lines it describes are carried out
// by the station command's own code. Any change there must be mirrored here by hand.
constexpr std::string_view kStationDescription =
    "The production bench: every port updates one product after another until Ctrl-C, each on its\n"
    "own thread. For each product a port waits until it answers the first link (a try a second),\n"
    "updates it, records it in updates.log, prints one PASS or FAIL line (time, port, unit number on\n"
    "that port), then waits for the next one. After a PASS the product is asked for its version and\n"
    "update time: the unit just updated answers with what its finish command wrote, anything else is\n"
    "the next unit, however soon it was put down. After a FAIL the next unit is the one that answers\n"
    "once the failed one has been silent for 3 seconds (or, with --serials scan, once the next unit's\n"
    "serial is scanned). A product that fails and stays is one unit: a refusal is an answer. Updates\n"
    "only in the passive mode. Each port's live line keeps its last verdict until the next product\n"
    "starts: \"PASS unit 7: remove the product\", \"FAIL unit 8 (<cause>): put it aside\", green and\n"
    "red on a terminal with colour (none when NO_COLOR is set). A port whose device goes away, or is\n"
    "not there at the start, reads \"waiting for COM8 to come back\" and is opened again when it is.\n"
    "Ctrl-C, SIGTERM or SIGHUP (a closed terminal) ends it with the units passed, failed and cancelled\n"
    "per port; a unit cut short counts as cancelled and is recorded first, however many signals come.\n";

constexpr std::string_view kStationEpilogue =
    "PASS and FAIL lines and the summary go to standard output, progress to standard error.\n"
    "exit status: whether every unit passed:\n"
    "  0    every unit passed (or none came)\n"
    "  1    a unit failed\n"
    "  2    wrong usage\n"
    "  3    the image was refused\n"
    "  4    a port could not be opened though its device is there (another program holds it, no rights)\n"
    "  5    a unit's record could not be written to updates.log\n"
    "  6    a port stopped after --max-fails failures in a row\n"
    "  130  a unit was cut short by Ctrl-C, SIGTERM or SIGHUP\n"
    "  With several of these, the highest.\n"
    "\n"
    "serials (--serials scan): a port takes its next unit's serial from the moment its last verdict\n"
    "shows, and holds one at a time; its line shows it (\"COM7: QX-0042  put the product down\"). With\n"
    "one port waiting the serial goes to it; with several, serials wait in order and the station asks\n"
    "which port: scan or type the port's label (COM8), which pairs the oldest. A label scanned first\n"
    "sends the next serial to that port only, replacing the serial it holds or its running unit's (a\n"
    "misread put right); a refused label, or another bench's (COM10), sends the next serial nowhere. A\n"
    "serial held or in an update on another port is refused (\"QX-1001 is COM7's\"). A serial that\n"
    "fails --serial-pattern is refused; one that passed before is said, and with --no-repeat refused,\n"
    "when scanned and again before the unit's first data frame. CR, CR LF and LF each end a scan.\n"
    "\n"
    "--json: one event a line on standard output: start, phase, progress, retry, device-message,\n"
    "unit (with its serial), note (a port's note, with the serial it holds), station-message, count,\n"
    "port-away, port-back, port-stopped, result-command, summary (one a port), unused-serials and end\n"
    "(with the exit status).\n"
    "\n"
    "examples:\n"
    "  qxr-flash station --kind 2 --port COM7 --port COM8 --station bench-3 --operator li RVN_v2.hex\n"
    "  qxr-flash station --job rvn-3.4.job --port COM7 --port COM8 --serials scan --no-repeat\n";

const CommandRow kCommands[] = {
    {.command = Command::Convert,
     .name = "convert",
     .synopsis = "[--no-check] IN.hex OUT.txt",
     .summary = "check IN.hex and write its packet file to OUT.txt; print its byte count",
     .description = "Runs the record check on IN.hex (unless --no-check), writes its packet file to OUT.txt (the\n"
                    "image from address 0 as hex text, 1024 bytes a line) and prints its byte count. A refused\n"
                    "conversion leaves OUT.txt as it was.\n",
     .epilogue = "exit status: 0 done, 1 the image was refused, 2 wrong usage\n",
     .takes = CommandWords::HexFiles},
    {.command = Command::Check,
     .name = "check",
     .synopsis = "IN.hex",
     .summary = "run the record check on IN.hex (exit 0 passed, 1 failed)",
     .description = "Runs the import's tests on IN.hex, all but the file name's marker: the record check, and the\n"
                    "refusal of an image without data or of more than 65535 packets.\n",
     .epilogue = "exit status: 0 passed, 1 failed (the reason on standard error), 2 wrong usage\n",
     .takes = CommandWords::HexFiles},
    {.command = Command::Flash,
     .name = "flash",
     .synopsis = "--kind N [--port PORT]... [OPTIONS] IN.hex",
     .summary = "update one product or several at once with IN.hex, without the window (see flash --help)",
     .description = kFlashDescription,
     .epilogue = kFlashEpilogue,
     .takes = CommandWords::HexFiles},
    {.command = Command::Station,
     .name = "station",
     .synopsis = "(--kind N [OPTIONS] IN.hex | --job FILE [OPTIONS] [IN.hex]) --port PORT [--port PORT]...",
     .summary = "update product after product on every port until Ctrl-C (see station --help)",
     .description = kStationDescription,
     .epilogue = kStationEpilogue,
     .takes = CommandWords::HexFiles},
    {.command = Command::Ports,
     .name = "ports",
     .synopsis = "[--json | --names]",
     .summary = "list the serial ports: COM name, device, USB ID, serial number, description, busy",
     .description =
         "Lists every serial port: the COM name the program opens it by (from [devices] of config.ini, else\n"
         "the fixed table: COM1-32 ttyS0-31, COM33-64 ttyUSB0-31, COM65-96 ttyACM0-31), the device, the\n"
         "stable name that finds it again after its adapter is plugged in anew (usb:SERIAL, or the\n"
         "by-path link of its socket when the adapter has no serial number of its own), the USB\n"
         "vendor:product ID, the serial number, the description, and whether another program holds it.\n",
     .epilogue = "exit status: 0 done, 2 wrong usage\n"},
    {.command = Command::Info,
     .name = "info",
     .synopsis = "[--port PORT]... [--wait SECONDS] [--baud RATE] [--json]",
     .summary = "link and read each product's update time, version and encryption flag",
     .description = "Links with the product on each port and reads what it reports: its update time and version,\n"
                    "and its encryption flag. One line per port, or one JSON object a port.\n",
     .epilogue = "exit status: 0 every port answered, 1 a product did not, 2 wrong usage, 4 a port could not be\n"
                 "opened, 130 cancelled with Ctrl-C\n"},
    {.command = Command::Encryption,
     .name = "encryption",
     .synopsis = "on|off [--port PORT]... [--baud RATE] [--json]",
     .summary = "write each product's encryption flag",
     .description = "Links with the product on each port and writes its encryption flag: on 1, off 0.\n",
     .epilogue = "exit status: 0 written on every port, 1 a product did not acknowledge, 2 wrong usage, 4 a port\n"
                 "could not be opened\n",
     .takes = CommandWords::Listed,
     .words = "on off"},
    {.command = Command::Test,
     .name = "test",
     .synopsis = "--address N [--port PORT]... [--json]",
     .summary = "run the serial port test at module address N",
     .description = "The serial port test: sends the test message to module address N at 9600 baud and waits one\n"
                    "second for the product's answer.\n",
     .epilogue = "exit status: 0 every product answered, 1 one did not, 2 wrong usage, 4 a port could not be "
                 "opened\n"},
    {.command = Command::Log,
     .name = "log",
     .synopsis = "[--serial S] [--last N] [--json | --csv] [--folder DIR]",
     .summary = "print the record of every update (see log --help)",
     .description =
         "Prints the record of every update in the order they started: time, port, kind, file name, bytes\n"
         "and outcome, and for a station's updates the station, the operator and the unit number.\n"
         "The record is updates.log in the data folder: the current folder when it holds one, else the\n"
         "user's data folder ($XDG_DATA_HOME/qxr-update, by default ~/.local/share/qxr-update), where the\n"
         "program started from the desktop menu keeps it.\n",
     .epilogue = "exit status: 0 done, 1 the record cannot be read, 2 wrong usage\n"},
    {.command = Command::Job,
     .name = "job",
     .synopsis = "make --kind N [--online] --version M.N IN.hex",
     .summary = "write the job file that releases IN.hex to a production line (see job --help)",
     .description =
         "make: imports IN.hex as flash does (conversion, name marker, record check, the packet file read\n"
         "back) and writes to standard output the job file that locks a line to this image: the kind,\n"
         "the mode, the version and the HEX file's name, and the SHA-256 of the image's packets, so that\n"
         "the same image written out again with other line lengths is still the released one. The job\n"
         "file travels beside the HEX file.\n",
     .epilogue = "exit status: 0 written, 1 not written, 2 wrong usage, 3 the image was refused\n"
                 "\n"
                 "example:\n"
                 "  qxr-flash job make --kind 2 --version 3.4 RVN_3.4.hex > rvn-3.4.job\n",
     .takes = CommandWords::Listed,
     .words = "make"},
};

}  // namespace

// The span views the static array, so it never dangles, and it keeps the rows in the order written
// above.
std::span<const CommandRow> AllCommands() { return kCommands; }

// A linear search for an exact, case-sensitive match of the whole name with no prefix matching, so
// "fla" finds nothing.
const CommandRow* FindCommand(std::string_view name) {
    const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const CommandRow& row) { return row.name == name; });
    // Null for a name not in the table. The caller decides how to report it.
    return found == std::end(kCommands) ? nullptr : &*found;
}

// A linear walk that returns a reference into the static array, valid for the whole program. With
// duplicate Command values, the first row wins.
const CommandRow& RowOf(Command command) {
    for (const CommandRow& row : kCommands)
        if (row.command == command) return row;
    // Reached only when a Command value has no row. That is a fault of the table, not of the
    // command line, hence logic_error rather than a usage exit.
    throw std::logic_error("a command without its row in the command table");
}

}  // namespace qxr::cli
