// qxr-flash flash: the update of one product or of several at once, without the window. The image is
// converted and checked once; then every port runs its own engine on its own thread, and this
// thread only shows what they report.
#include <QCoreApplication>
#include <QThread>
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
#include "cli/UpdateSetup.h"
#include "config/IniFile.h"
#include "config/StartupConfig.h"
#include "record/WireTrace.h"

namespace qxr::cli {
namespace {

constexpr const char* kFlashUsageLine =
    "usage: qxr-flash flash --kind N [--port COMn]... [OPTIONS] IN.hex (--help lists the options)\n";


}  // namespace

int RunFlash(CommandArgs args) {
    const auto parsed = ParseFlashOptions(args);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        // The wrong argument, and the one usage line rather than the whole help.
        std::cerr << "qxr-flash flash: " << usage->message << '\n' << kFlashUsageLine;
        return kExitUsage;
    }
    const FlashOptions& options = std::get<FlashOptions>(parsed);
    if (options.help) {
        std::cout << kFlashHelp;
        return kExitOk;
    }
    if (options.ports.size() > cancel::kMaxPorts) {
        std::cerr << "qxr-flash flash: --port may be given at most " << cancel::kMaxPorts << " times\n";
        return kExitUsage;
    }
    cancel::InstallSigintHandler();
    PrepareStandardStreams();

    // config.ini gives the defaults and the device of each COM name; it is never written here.
    const IniFile ini(ConfigPath());
    const auto chosen = ChoosePorts(options.ports, ini);
    if (const auto* usage = std::get_if<UsageError>(&chosen)) {
        std::cerr << "qxr-flash flash: " << usage->message << '\n';
        return kExitUsage;
    }
    const std::vector<PortTarget>& targets = std::get<std::vector<PortTarget>>(chosen);

    const ProgressStyle style = StyleFor(options, StderrTakesLiveLines());
    FlashReporter reporter(style, std::cout, std::cerr, LabelsOf(targets));
    FitLiveLinesToConsole(reporter, style);
    reporter.SetTableReplacesLiveLines(StdoutIsTerminal());

    RunStart start;
    if (const auto ended = StartRun("flash", options, reporter, start)) return *ended;

    int argc = 1;
    char name[] = "qxr-flash";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    const auto made = MakeJobs(options, targets, start.image, ini);
    if (const auto* usage = std::get_if<UsageError>(&made)) {
        std::cerr << "qxr-flash flash: " << usage->message << '\n';
        return kExitUsage;
    }
    const std::vector<PortJob>& jobs = std::get<std::vector<PortJob>>(made);
    if (cancel::Requested()) {
        Outcome cancelled;
        cancelled.code = OutcomeCode::Cancelled;
        for (const PortJob& job : jobs) reporter.Finish(job.index, cancelled, RunStage::Opening);
    } else {
        std::vector<std::unique_ptr<QThread>> threads;
        for (const PortJob& job : jobs) threads.push_back(MakePortThread(job, reporter, start.Trace()));
        RunEngineThreads(threads, style == ProgressStyle::Live ? std::function<void()>([&] { reporter.Redraw(); })
                                                               : std::function<void()>());
    }
    cancel::RestoreSigint();
    return reporter.Conclude();
}

}  // namespace qxr::cli
