// qxr-flash log: the record of the updates made from this machine, as a table or as JSON lines.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <variant>

#include "config/StartupConfig.h"
#include "cli/CliCommand.h"
#include "cli/HelpText.h"
#include "cli/OptionParser.h"
#include "platform/NativeFile.h"
#include "record/UpdateRecord.h"

namespace qxr::cli {
namespace {

// --json and --csv are kept apart by RunLog, not by the parser; `folder` overrides RecordFolder,
// and `last` empty means every record.
struct LogOptions {
    std::optional<size_t> last;
    std::optional<std::string> serial;
    bool json = false;
    bool csv = false;
    std::optional<std::filesystem::path> folder;
    bool help = false;
};

// It prints the log command's usage error to standard error and returns the usage exit status.
int WrongUsage(const std::string& why) {
    std::cerr << UsageErrorText(Command::Log, why);
    return kExitUsage;
}

// The log takes no words, so an option it does not know is said as any other stray argument.
std::variant<LogOptions, std::string> ParseLogOptions(CommandArgs args) {
    auto read = ParseCommandLine(args, Command::Log);
    if (const auto* error = std::get_if<UsageError>(&read))
        return error->kind == UsageError::Kind::UnknownOption ? "unknown argument \"" + error->argument + "\""
                                                              : error->message;
    const ParsedArgs& parsed = std::get<ParsedArgs>(read);
    LogOptions options;
    // With -h or --help the parser stops before collecting words, so help still wins over stray
    // arguments.
    options.help = parsed.Help();
    if (!parsed.Words().empty()) return "unknown argument \"" + parsed.Words().front() + "\"";
    // The --last row's minimum is 0, so the cast cannot wrap. "--last 0" shows no records.
    if (const auto last = parsed.Integer("--last")) options.last = static_cast<size_t>(*last);
    options.serial = parsed.Text("--serial");
    options.json = parsed.Has("--json");
    options.csv = parsed.Has("--csv");
    if (const auto folder = parsed.Text("--folder")) options.folder = PathFromUtf8(*folder);
    return options;
}

}  // namespace

int RunLog(CommandArgs args) {
    const auto parsed = ParseLogOptions(args);
    if (const auto* why = std::get_if<std::string>(&parsed)) return WrongUsage(*why);
    const LogOptions& options = std::get<LogOptions>(parsed);
    if (options.help) {
        std::cout << CommandHelp(Command::Log);
        return kExitOk;
    }
    // This test comes after the help test, so "--json --csv --help" still prints the help.
    if (options.json && options.csv) return WrongUsage("--json and --csv exclude each other");
    const std::filesystem::path folder = options.folder.value_or(RecordFolder());
    const UpdateLog log = ReadUpdateRecords(folder);
    // Only an actual read failure stops the command. A log that is missing just gets a note on
    // standard error, then an empty output and exit ok.
    if (log.failure) {
        std::cerr << "qxr-flash: " << RecordFailureText(*log.failure) << '\n';
        return kExitFailed;
    }
    if (!log.found) std::cerr << "qxr-flash log: no updates recorded in " << folder.string() << '\n';
    // Damaged lines are counted and skipped, and the rest of the records are still shown.
    if (log.damagedLines > 0)
        std::cerr << "qxr-flash log: " << log.damagedLines << " damaged line(s) of "
                  << (folder / kUpdateLogName).string() << " skipped\n";

    // In the order the updates started: the most recent last, and --last takes the latest.
    const std::vector<UpdateRecord> ordered =
        options.serial ? SerialHistory(log.records, *options.serial) : InTimeOrder(log.records);
    // The note is given only when the log exists, so a missing log is not reported twice.
    if (options.serial && ordered.empty() && log.found)
        std::cerr << "qxr-flash log: no updates recorded for serial " << *options.serial << '\n';
    std::span<const UpdateRecord> shown(ordered);
    // This takes the tail of the time-ordered records, so --last keeps the latest. With 10
    // records, --last 3 shows the 8th to 10th, and --last 50 is clamped to all 10.
    if (options.last) shown = shown.last(std::min(*options.last, shown.size()));
    if (options.json) {
        // JSON gives one object per line, record by record. The CSV and the table are built from
        // the whole span at once.
        for (const UpdateRecord& record : shown) std::cout << UpdateRecordToJson(record) << '\n';
    } else if (options.csv) {
        std::cout << UpdateLogCsv(shown);
    } else {
        std::cout << UpdateLogTable(shown);
    }
    return kExitOk;
}

// It uses the current folder when an update log is already there, otherwise the user data folder.
// An error from current_path or exists also falls back to the user data folder.
std::filesystem::path RecordFolder() {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (!ec && std::filesystem::exists(here / kUpdateLogName, ec)) return here;
    return UserDataFolder();
}

}  // namespace qxr::cli
