// qxr-flash log: the record of the updates made from this machine, as a table or as JSON lines.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "config/StartupConfig.h"
#include "cli/CliCommand.h"
#include "platform/TextConvert.h"
#include "record/UpdateRecord.h"

namespace qxr::cli {
namespace {

constexpr const char* kLogUsage =
    "usage: qxr-flash log [--last N] [--json | --csv] [--folder DIR]\n"
    "Prints the record of every update in the order they started: time, port, kind, file name, bytes\n"
    "and outcome, and for a station's updates the station, the operator and the unit number.\n"
    "The record is updates.log in the data folder: the current folder when it holds one, else the\n"
    "user's data folder ($XDG_DATA_HOME/qxr-update, by default ~/.local/share/qxr-update), where the\n"
    "program started from the desktop menu keeps it.\n\n"
    "  --last N      only the N most recent updates\n"
    "  --json        the records as JSON lines, one a line, instead of the table\n"
    "  --csv         the records as CSV with every field, for a spreadsheet\n"
    "  --folder DIR  read DIR/updates.log\n"
    "  --help        show this text\n"
    "exit status: 0 done, 1 the record cannot be read, 2 wrong usage\n";

struct LogOptions {
    std::optional<size_t> last;
    bool json = false;
    bool csv = false;
    std::optional<std::filesystem::path> folder;
};

int WrongUsage(const std::string& why) {
    std::cerr << "qxr-flash log: " << why
              << "\nusage: qxr-flash log [--last N] [--json | --csv] [--folder DIR] (see --help)\n";
    return kExitUsage;
}

}  // namespace

int RunLog(CommandArgs args) {
    LogOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kLogUsage;
            return kExitOk;
        }
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--csv") {
            options.csv = true;
        } else if (arg == "--last" || arg == "--folder") {
            if (i + 1 >= args.size()) return WrongUsage(std::string(arg) + " needs a value");
            const std::string value(args[++i]);
            if (arg == "--folder") {
                options.folder = value;
                continue;
            }
            const auto count = ParseDecimal(value);
            if (!count || *count < 0) return WrongUsage("--last needs a number, not \"" + value + "\"");
            options.last = static_cast<size_t>(*count);
        } else {
            return WrongUsage("unknown argument \"" + std::string(arg) + "\"");
        }
    }

    if (options.json && options.csv) return WrongUsage("--json and --csv exclude each other");
    const std::filesystem::path folder = options.folder.value_or(RecordFolder());
    const UpdateLog log = ReadUpdateRecords(folder);
    if (log.failure) {
        std::cerr << "qxr-flash: " << RecordFailureText(*log.failure) << '\n';
        return kExitFailed;
    }
    if (!log.found) std::cerr << "qxr-flash log: no updates recorded in " << folder.string() << '\n';
    if (log.damagedLines > 0)
        std::cerr << "qxr-flash log: " << log.damagedLines << " damaged line(s) of "
                  << (folder / kUpdateLogName).string() << " skipped\n";

    // In the order the updates started: the most recent last, and --last takes the latest.
    const std::vector<UpdateRecord> ordered = InTimeOrder(log.records);
    std::span<const UpdateRecord> shown(ordered);
    if (options.last) shown = shown.last(std::min(*options.last, shown.size()));
    if (options.json) {
        for (const UpdateRecord& record : shown) std::cout << UpdateRecordToJson(record) << '\n';
    } else if (options.csv) {
        std::cout << UpdateLogCsv(shown);
    } else {
        std::cout << UpdateLogTable(shown);
    }
    return kExitOk;
}

std::filesystem::path RecordFolder() {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (!ec && std::filesystem::exists(here / kUpdateLogName, ec)) return here;
    return UserDataFolder();
}

}  // namespace qxr::cli
