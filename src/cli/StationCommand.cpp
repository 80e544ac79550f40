// qxr-flash station: the production bench without a keystroke. Every port waits for a product,
// updates it, records it, says PASS or FAIL and waits for the next one, each on its own thread,
// until Ctrl-C (or SIGTERM, SIGHUP), the count of units passed or every port giving up after its
// failures in a row; then the units passed, failed and cut short per port.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/Console.h"
#include "cli/FlashOptions.h"
#include "cli/FlashReport.h"
#include "cli/Interrupt.h"
#include "cli/PortChoice.h"
#include "cli/PortRun.h"
#include "cli/StationRun.h"
#include "cli/StationSerials.h"
#include "cli/UpdateSetup.h"
#include "cli/report/StationSummary.h"
#include "config/IniFile.h"
#include "config/StartupConfig.h"
#include "record/UpdateRecord.h"
#include "record/WireTrace.h"

namespace qxr::cli {
namespace {

// With --serials scan: the scanner's lines read from standard input, for the ports to take their
// units' serials from. None without.
std::shared_ptr<ScannedSerials> StartScanner(const FlashOptions& options, const std::vector<PortJob>& jobs,
                                             production::SerialIndex& passes, FlashReporter& reporter) {
    if (!options.scanSerials) return nullptr;
    std::vector<std::string> labels;
    for (const PortJob& job : jobs) labels.push_back(job.label.name);
    ScanSettings settings{options.serialPattern, options.noRepeat};
    auto serials = std::make_shared<ScannedSerials>(std::move(labels), std::move(settings), passes, reporter);
    serials->ReadLinesOnOwnThread(std::cin);
    return serials;
}

// What the line runs, said once at the start where the operator and a photo of the screen see it:
// "station bench-3, operator li: job rvn-3.4.job, version 3.4, image 52342a04 (SHA-256), records
// /data/qxr-update/updates.log".
std::string StationBanner(const std::optional<JobInUse>& job, FirmwareVersion version, const PacketFile& image,
                          const StationNames& names, const std::filesystem::path& recordFolder) {
    constexpr size_t kShortSha = 8;
    std::string text = "station " + names.station + ", operator " + names.operatorName + ": ";
    if (job) text += "job " + job->fileName + ", ";
    text += "version " + std::to_string(version.major) + "." + std::to_string(version.minor);
    text += ", image " + ImageSha256(image).substr(0, kShortSha) + " (SHA-256)";
    text += ", records " + (recordFolder.empty() ? std::string("nowhere (no data folder)")
                                                 : (recordFolder / kUpdateLogName).string());
    return text;
}

}  // namespace

int RunStation(CommandArgs args) {
    auto begun = BeginUpdateCommand(args, UpdateCommand::Station);
    if (const int* ended = std::get_if<int>(&begun)) return *ended;
    const CommandStart& begin = std::get<CommandStart>(begun);
    const FlashOptions& options = begin.options;
    const IniFile& ini = begin.ini;
    const std::vector<PortTarget>& targets = begin.targets;
    const cancel::SigintScope sigint;  // Ctrl-C is given back on every way out

    const ProgressStyle style = StyleFor(options, StderrTakesLiveLines());
    FlashReporter reporter(style, std::cout, std::cerr, LabelsOf(targets));
    FitLiveLinesToConsole(reporter, style);
    // PASS and FAIL in colour where they are read from a distance: the live lines, and the unit
    // lines when standard output is a terminal too.
    const char* noColor = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    reporter.SetColours(ColourWanted(style == ProgressStyle::Live, noColor, term),
                        style != ProgressStyle::Json && ColourWanted(StdoutIsTerminal(), noColor, term));
    reporter.SetBell(options.bell);

    RunStart start;
    if (const auto ended = StartRun("station", options, reporter, start, begin.job)) return *ended;

    const auto made = MakeJobs(options, targets, start.image, ini, begin.job);
    if (const auto* usage = std::get_if<UsageError>(&made)) {
        std::cerr << "qxr-flash station: " << usage->message << '\n';
        return kExitUsage;
    }
    const std::vector<PortJob>& jobs = std::get<std::vector<PortJob>>(made);
    TraceWriter* traceWriter = start.Trace();
    const auto redraw = style == ProgressStyle::Live ? std::function<void()>([&] { reporter.Redraw(); })
                                                     : std::function<void()>();
    PortSessions sessions;
    if (options.dryRun) {
        // As flash does it: each port opened and closed, nothing sent.
        for (const PortJob& job : jobs) sessions.Add(TargetOf(job), SettingsOf(job), UpdateTask(job, reporter, traceWriter));
        sessions.Run(redraw);
        return reporter.Conclude();
    }
    // No record goes without its bench and its operator: the host's and the user's names unless
    // others are given.
    const StationNames names{options.stationName.empty() ? DefaultStationName() : options.stationName,
                             options.operatorName.empty() ? DefaultOperatorName() : options.operatorName};
    // Unit numbers go on from the last one this station recorded on each port, so "COM7 unit 12"
    // names one product however often the station was started.
    // JSON readers take the start event; a person reads this.
    if (style != ProgressStyle::Json && style != ProgressStyle::Quiet && !jobs.empty())
        reporter.StationMessage(
            StationBanner(begin.job, jobs.front().version, start.image.packets, names, jobs.front().recordFolder));
    const UpdateLog earlier = jobs.empty() || jobs.front().recordFolder.empty()
                                  ? UpdateLog{}
                                  : ReadUpdateRecords(jobs.front().recordFolder);
    // A scanner types into the terminal the live lines are drawn on.
    std::optional<TerminalEchoOff> echoOff;
    if (options.scanSerials && style == ProgressStyle::Live) echoOff.emplace();
    // Built once here and kept with each record the ports write: a scan never reads the log again.
    production::SerialIndex passes(earlier.records);
    const std::shared_ptr<ScannedSerials> serials = StartScanner(options, jobs, passes, reporter);
    std::vector<StationTally> tallies(jobs.size());
    std::optional<StationQuota> quota;
    if (options.count) {
        quota.emplace(options.count, jobs.size());
        reporter.StationCount(0, *options.count);
    }
    std::optional<production::ResultCommand> onResult;
    if (!options.onResult.empty()) onResult.emplace(options.onResult);
    const StationFlow flow{quota ? &*quota : nullptr, options.maxFails, onResult ? &*onResult : nullptr,
                           options.retryUnit, &passes};
    for (const PortJob& job : jobs) {
        const int lastUnit = LastUnitRecorded(earlier, names.station, job.label.name);
        sessions.Add(TargetOf(job), SettingsOf(job), [&, job, lastUnit](PortEngine& engine) {
            tallies[job.index] = RunStationPort(engine, job, names, lastUnit, reporter, traceWriter, flow,
                                                serials.get());
        });
    }
    sessions.Run(redraw);
    if (serials) serials->Close();
    reporter.Redraw();
    std::cerr << std::flush;
    const int status = StationExitStatus(tallies);
    PrintStationSummary(std::cout, LabelsOf(targets), tallies, status, style == ProgressStyle::Json,
                        serials ? serials->Unused() : std::vector<std::string>{});
    return status;
}

}  // namespace qxr::cli
