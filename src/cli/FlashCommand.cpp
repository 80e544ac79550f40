// qxr-flash flash: the update of one product or of several at once, without the window. The image is
// converted and checked once; then every port runs its own engine on its own thread, and this
// thread only shows what they report.
#include <iostream>
#include <optional>
#include <string>
#include <variant>

#include "cli/CliCommand.h"
#include "cli/Console.h"
#include "cli/FlashOptions.h"
#include "cli/FlashReport.h"
#include "cli/Interrupt.h"
#include "cli/PortChoice.h"
#include "cli/PortRun.h"
#include "cli/StationSerials.h"
#include "cli/UpdateSetup.h"
#include "config/IniFile.h"
#include "config/StartupConfig.h"
#include "record/WireTrace.h"

namespace qxr::cli {
namespace {

// With --serial: a unit that passed before in this data folder is said on its port's line, and with
// --no-repeat it is refused before its port is touched. The exit status when it is refused.
std::optional<int> CheckSerialHistory(const FlashOptions& options, const std::vector<PortJob>& jobs,
                                      FlashReporter& reporter) {
    if (options.serial.empty() || jobs.empty()) return std::nullopt;
    const PortJob& job = jobs.front();
    const auto earlierPass = EarlierPassText(job.recordFolder, options.serial);
    if (!earlierPass) return std::nullopt;
    if (!options.noRepeat) {
        reporter.PortWarning(job.index, EarlierPassWarning(job.label.name, options.serial, *earlierPass));
        return std::nullopt;
    }
    Outcome refused;
    refused.code = OutcomeCode::Refused;
    refused.detail = NoRepeatRefusal(options.serial, *earlierPass);
    reporter.Finish(job.index, refused, RunStage::Opening);
    return reporter.Conclude();
}

}  // namespace

int RunFlash(CommandArgs args) {
    auto begun = BeginUpdateCommand(args, UpdateCommand::Flash);
    if (const int* ended = std::get_if<int>(&begun)) return *ended;
    const CommandStart& begin = std::get<CommandStart>(begun);
    const FlashOptions& options = begin.options;
    const IniFile& ini = begin.ini;
    const std::vector<PortTarget>& targets = begin.targets;
    const cancel::SigintScope sigint;  // Ctrl-C is given back on every way out

    const ProgressStyle style = StyleFor(options, StderrTakesLiveLines());
    FlashReporter reporter(style, std::cout, std::cerr, LabelsOf(targets));
    FitLiveLinesToConsole(reporter, style);
    reporter.SetTableReplacesLiveLines(StdoutIsTerminal());

    RunStart start;
    if (const auto ended = StartRun("flash", options, reporter, start, begin.job)) return *ended;

    const auto made = MakeJobs(options, targets, start.image, ini, begin.job);
    if (const auto* usage = std::get_if<UsageError>(&made)) {
        std::cerr << "qxr-flash flash: " << usage->message << '\n';
        return kExitUsage;
    }
    const std::vector<PortJob>& jobs = std::get<std::vector<PortJob>>(made);
    if (const auto refused = CheckSerialHistory(options, jobs, reporter)) return *refused;
    if (cancel::Requested()) {
        Outcome cancelled;
        cancelled.code = OutcomeCode::Cancelled;
        for (const PortJob& job : jobs) reporter.Finish(job.index, cancelled, RunStage::Opening);
    } else {
        PortSessions sessions;
        for (const PortJob& job : jobs)
            sessions.Add(TargetOf(job), SettingsOf(job), UpdateTask(job, reporter, start.Trace()));
        sessions.Run(style == ProgressStyle::Live ? std::function<void()>([&] { reporter.Redraw(); })
                                                  : std::function<void()>());
    }
    return reporter.Conclude();
}

}  // namespace qxr::cli
