#pragma once
// The command line of qxr-flash flash, read without touching a file or a port, so every wrong
// argument is named before anything starts.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/OptionParser.h"
#include "production/SerialCheck.h"

namespace qxr::cli {

// How progress is shown: a live line per port on a terminal, plain lines for a log, nothing but the
// outcome, or JSON events on standard output for line-station software.
enum class ProgressStyle { Live, Lines, Quiet, Json };

struct FlashOptions {
    int kind = 0;
    bool online = false;
    std::optional<int> address;              // module address, online mode
    std::optional<uint8_t> channel;          // kind 5, passive mode
    std::vector<std::string> ports;          // empty: [com] port of config.ini; never guessed
    std::optional<std::string> version;      // checked "M.N"
    std::optional<uint32_t> commandPauseMs;  // before each command frame; else [com] commandpause
    std::string hexPath;
    std::optional<std::string> packetFile;  // where the packet file is kept, when asked for
    std::optional<std::string> tracePath;
    bool noReplyCheck = false;  // --no-reply-check; else [com] checkreplies decides
    bool noReplyTiming = false;  // --no-reply-timing; else [com] replytiming decides
    bool noEarlySync = false;    // --no-early-sync; else [com] earlysync decides
    bool json = false;
    bool quiet = false;
    bool help = false;
    std::optional<uint32_t> waitSeconds;  // keep trying the first link this long
    bool verify = false;                  // read the version back after the update
    bool dryRun = false;                  // check the image, open and close the ports, send nothing
    // station only: the names its records carry (empty: the host's and the user's), and the bell
    std::string stationName;
    std::string operatorName;
    bool bell = false;  // ring the terminal's bell at every FAIL
    std::optional<int> count;     // end the station after this many units passed
    std::optional<int> maxFails;  // stop a port after this many failures in a row
    std::string onResult;         // the command after each unit; empty for none
    int retryUnit = 0;            // more tries for a unit that failed on the line
    // A production line's: the job file that fixes kind, mode, version and image; whether --kind,
    // --mode or --version were given (they must then agree with the job).
    std::optional<std::string> jobPath;
    bool kindGiven = false;
    bool modeGiven = false;
    // The unit's serial: given (flash) or scanned before each unit (station); the pattern every
    // serial must match; refuse a serial that passed before.
    std::string serial;
    bool scanSerials = false;
    std::optional<production::SerialPattern> serialPattern;
    bool noRepeat = false;

    bool TakesSerials() const { return !serial.empty() || scanSerials; }
};

// flash updates once; station updates product after product on every port until Ctrl-C. They
// share their options but a few.
enum class UpdateCommand { Flash, Station };

std::variant<FlashOptions, UsageError> ParseFlashOptions(CommandArgs args,
                                                        UpdateCommand command = UpdateCommand::Flash);

// The style for these options; `stderrIsTerminal` decides between a live line and plain lines.
ProgressStyle StyleFor(const FlashOptions& options, bool stderrIsTerminal);

// The table's command for each: its --help, its usage line.
Command CommandOf(UpdateCommand command);

}  // namespace qxr::cli
