// qxr-flash station: the production bench without a keystroke. Every port waits for a product,
// updates it, records it, says PASS or FAIL and waits for the next one, each on its own thread,
// until Ctrl-C; then the units passed and failed per port.

#include <QCoreApplication>
#include <QThread>
#include <array>
#include <iostream>
#include <mutex>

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
    for (const StationTally& tally : tallies) {
        if (tally.portUnavailable) status = std::max(status, kExitPortUnavailable);
        if (tally.failed > 0) status = std::max(status, kExitFailed);
    }
    if (json) {
        for (size_t i = 0; i < labels.size(); ++i)
            std::cout << "{\"time\":\"" << IsoTimeText(std::chrono::system_clock::now()) << "\","
                      << JsonLine()
                             .Text("event", "summary")
                             .Text("port", labels[i].name)
                             .Number("passed", tallies[i].passed)
                             .Number("failed", tallies[i].failed)
                             .Str()
                             .substr(1)
                      << '\n';
        std::cout << "{\"time\":\"" << IsoTimeText(std::chrono::system_clock::now()) << "\","
                  << JsonLine().Text("event", "end").Number("exit", status).Str().substr(1) << '\n'
                  << std::flush;
        return status;
    }
    std::vector<std::array<std::string, 3>> rows = {{"port", "passed", "failed"}};
    int passed = 0;
    int failed = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
        rows.push_back({labels[i].name, std::to_string(tallies[i].passed), std::to_string(tallies[i].failed)});
        passed += tallies[i].passed;
        failed += tallies[i].failed;
    }
    if (labels.size() > 1) rows.push_back({"all", std::to_string(passed), std::to_string(failed)});
    std::array<size_t, 3> widths{};
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows)
        std::cout << row[0] << std::string(widths[0] - row[0].size(), ' ') << "  "
                  << std::string(widths[1] - row[1].size(), ' ') << row[1] << "  "
                  << std::string(widths[2] - row[2].size(), ' ') << row[2] << '\n';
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
