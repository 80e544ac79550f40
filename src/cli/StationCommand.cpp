// qxr-flash station: the production bench without a keystroke. Every port waits for a product,
// updates it, records it, says PASS or FAIL and waits for the next one, each on its own thread,
// until Ctrl-C (or SIGTERM, SIGHUP); then the units passed, failed and cut short per port.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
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
#include "cli/UpdateSetup.h"
#include "config/IniFile.h"
#include "config/StartupConfig.h"
#include "record/JsonLine.h"
#include "record/UpdateRecord.h"
#include "record/WireTrace.h"

namespace qxr::cli {
namespace {

int Summary(const std::vector<PortLabel>& labels, const std::vector<StationTally>& tallies, bool json) {
    int status = kExitOk;
    bool anyUnrecorded = false;
    bool anyCancelled = false;
    for (const StationTally& tally : tallies) {
        if (tally.portUnavailable) status = std::max(status, kExitPortUnavailable);
        if (tally.failed > 0) status = std::max(status, kExitFailed);
        if (tally.unrecorded > 0) status = std::max(status, kExitNotRecorded);
        // A unit cut short did not pass either; the code says it was stopped, as flash's does.
        if (tally.cancelled > 0) status = std::max(status, kExitCancelled);
        anyUnrecorded = anyUnrecorded || tally.unrecorded > 0;
        anyCancelled = anyCancelled || tally.cancelled > 0;
    }
    if (json) {
        for (size_t i = 0; i < labels.size(); ++i)
            std::cout << "{\"time\":\"" << IsoTimeText(std::chrono::system_clock::now()) << "\","
                      << JsonLine()
                             .Text("event", "summary")
                             .Text("port", labels[i].name)
                             .Number("passed", tallies[i].passed)
                             .Number("failed", tallies[i].failed)
                             .Number("cancelled", tallies[i].cancelled)
                             .Number("not_recorded", tallies[i].unrecorded)
                             .Str()
                             .substr(1)
                      << '\n';
        std::cout << "{\"time\":\"" << IsoTimeText(std::chrono::system_clock::now()) << "\","
                  << JsonLine().Text("event", "end").Number("exit", status).Str().substr(1) << '\n'
                  << std::flush;
        return status;
    }
    // The columns of units cancelled and not recorded only when there are any: the usual table
    // stays as it was.
    std::vector<std::vector<std::string>> rows = {{"port", "passed", "failed"}};
    if (anyCancelled) rows[0].push_back("cancelled");
    if (anyUnrecorded) rows[0].push_back("not recorded");
    StationTally all;
    auto row = [&](const std::string& port, const StationTally& tally) {
        rows.push_back({port, std::to_string(tally.passed), std::to_string(tally.failed)});
        if (anyCancelled) rows.back().push_back(std::to_string(tally.cancelled));
        if (anyUnrecorded) rows.back().push_back(std::to_string(tally.unrecorded));
    };
    for (size_t i = 0; i < labels.size(); ++i) {
        row(labels[i].name, tallies[i]);
        all.passed += tallies[i].passed;
        all.failed += tallies[i].failed;
        all.cancelled += tallies[i].cancelled;
        all.unrecorded += tallies[i].unrecorded;
    }
    if (labels.size() > 1) row("all", all);
    std::vector<size_t> widths(rows[0].size());
    for (const auto& r : rows)
        for (size_t c = 0; c < r.size(); ++c) widths[c] = std::max(widths[c], r[c].size());
    for (const auto& r : rows) {
        // The port left-aligned, the counts right-aligned.
        std::string line = r[0] + std::string(widths[0] - r[0].size(), ' ');
        for (size_t c = 1; c < r.size(); ++c) line += "  " + std::string(widths[c] - r[c].size(), ' ') + r[c];
        std::cout << line << '\n';
    }
    std::cout << std::flush;
    return status;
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
    if (const auto ended = StartRun("station", options, reporter, start)) return *ended;

    const auto made = MakeJobs(options, targets, start.image, ini);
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
    const UpdateLog earlier = jobs.empty() || jobs.front().recordFolder.empty()
                                  ? UpdateLog{}
                                  : ReadUpdateRecords(jobs.front().recordFolder);
    std::vector<StationTally> tallies(jobs.size());
    for (const PortJob& job : jobs) {
        const int lastUnit = LastUnitRecorded(earlier, names.station, job.label.name);
        sessions.Add(TargetOf(job), SettingsOf(job), [&, job, lastUnit](PortEngine& engine) {
            tallies[job.index] = RunStationPort(engine, job, names, lastUnit, reporter, traceWriter);
        });
    }
    sessions.Run(redraw);
    reporter.Redraw();
    std::cerr << std::flush;
    return Summary(LabelsOf(targets), tallies, style == ProgressStyle::Json);
}

}  // namespace qxr::cli
