// qxr-flash station: the production bench without a keystroke. Every port waits for a product,
// updates it, records it, says PASS or FAIL and waits for the next one, each on its own thread,
// until Ctrl-C; then the units passed and failed per port.

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/Console.h"
#include "cli/FlashOptions.h"
#include "cli/FlashReport.h"
#include "cli/PortChoice.h"
#include "cli/PortRun.h"
#include "cli/StationRun.h"
#include "cli/UpdateSetup.h"
#include "config/IniFile.h"
#include "config/StartupConfig.h"
#include "record/JsonLine.h"
#include "record/WireTrace.h"

namespace qxr::cli {
namespace {

int Summary(const std::vector<PortLabel>& labels, const std::vector<StationTally>& tallies, bool json) {
    int status = kExitOk;
    bool anyUnrecorded = false;
    for (const StationTally& tally : tallies) {
        if (tally.portUnavailable) status = std::max(status, kExitPortUnavailable);
        if (tally.failed > 0) status = std::max(status, kExitFailed);
        if (tally.unrecorded > 0) status = std::max(status, kExitNotRecorded);
        anyUnrecorded = anyUnrecorded || tally.unrecorded > 0;
    }
    if (json) {
        for (size_t i = 0; i < labels.size(); ++i)
            std::cout << "{\"time\":\"" << IsoTimeText(std::chrono::system_clock::now()) << "\","
                      << JsonLine()
                             .Text("event", "summary")
                             .Text("port", labels[i].name)
                             .Number("passed", tallies[i].passed)
                             .Number("failed", tallies[i].failed)
                             .Number("not_recorded", tallies[i].unrecorded)
                             .Str()
                             .substr(1)
                      << '\n';
        std::cout << "{\"time\":\"" << IsoTimeText(std::chrono::system_clock::now()) << "\","
                  << JsonLine().Text("event", "end").Number("exit", status).Str().substr(1) << '\n'
                  << std::flush;
        return status;
    }
    // The column of units not recorded only when there are any: the usual table stays as it was.
    std::vector<std::vector<std::string>> rows = {{"port", "passed", "failed"}};
    if (anyUnrecorded) rows[0].push_back("not recorded");
    int passed = 0;
    int failed = 0;
    int unrecorded = 0;
    auto row = [&](const std::string& port, int p, int f, int u) {
        rows.push_back({port, std::to_string(p), std::to_string(f)});
        if (anyUnrecorded) rows.back().push_back(std::to_string(u));
    };
    for (size_t i = 0; i < labels.size(); ++i) {
        row(labels[i].name, tallies[i].passed, tallies[i].failed, tallies[i].unrecorded);
        passed += tallies[i].passed;
        failed += tallies[i].failed;
        unrecorded += tallies[i].unrecorded;
    }
    if (labels.size() > 1) row("all", passed, failed, unrecorded);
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

    const ProgressStyle style = StyleFor(options, StderrTakesLiveLines());
    FlashReporter reporter(style, std::cout, std::cerr, LabelsOf(targets));
    FitLiveLinesToConsole(reporter, style);

    RunStart start;
    if (const auto ended = StartRun("station", options, reporter, start)) return *ended;

    int argc = 1;
    char name[] = "qxr-flash";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const auto made = MakeJobs(options, targets, start.image, ini);
    if (const auto* usage = std::get_if<UsageError>(&made)) {
        std::cerr << "qxr-flash station: " << usage->message << '\n';
        return kExitUsage;
    }
    const std::vector<PortJob>& jobs = std::get<std::vector<PortJob>>(made);
    TraceWriter* traceWriter = start.Trace();
    const auto redraw = style == ProgressStyle::Live ? std::function<void()>([&] { reporter.Redraw(); })
                                                     : std::function<void()>();
    std::vector<std::unique_ptr<QThread>> threads;
    if (options.dryRun) {
        // As flash does it: each port opened and closed, nothing sent.
        for (const PortJob& job : jobs) threads.push_back(MakePortThread(job, reporter, traceWriter));
        RunEngineThreads(threads, redraw);
        cancel::RestoreSigint();
        return reporter.Conclude();
    }
    const StationNames names{options.stationName, options.operatorName};
    std::vector<StationTally> tallies(jobs.size());
    for (const PortJob& job : jobs) {
        const PortTarget target{job.index, job.label, job.commName, job.resolver};
        threads.push_back(MakeEngineThread(target, [&, job](PortEngine& engine) {
            tallies[job.index] = RunStationPort(engine, job, names, reporter, traceWriter);
        }));
    }
    RunEngineThreads(threads, redraw);
    cancel::RestoreSigint();
    reporter.Redraw();
    std::cerr << std::flush;
    return Summary(LabelsOf(targets), tallies, style == ProgressStyle::Json);
}

}  // namespace qxr::cli
