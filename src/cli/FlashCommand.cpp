// qxr-flash flash: the update of one product or of several at once, without the window. The image is
// converted and checked once; then every port runs its own engine on its own thread, and this
// thread only shows what they report.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <variant>

#include "config/IniFile.h"
#include "config/PortNames.h"
#include "config/StartupConfig.h"
#include "cli/CliCommand.h"
#include "cli/FlashOptions.h"
#include "cli/FlashReport.h"
#include "cli/PortRun.h"
#include "record/WireTrace.h"
#include "image/ImageImport.h"
#include "image/PacketFile.h"
#include "image/ProductKinds.h"
#include "update/PacketFileCheck.h"
#include "update/PortEngine.h"

namespace qxr::cli {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFlashUsageLine =
    "usage: qxr-flash flash --kind N [--port COMn]... [OPTIONS] IN.hex (--help lists the options)\n";
constexpr auto kRedrawInterval = 100ms;  // the live lines; cheap, and smooth enough to read

// The image as every port sends it, or the reason it is refused.
struct PreparedImage {
    PacketFile packets;
    int32_t codeSize = 0;
    std::optional<std::string> refusal;
};

// The window's import (regular file, conversion, empty and oversized images, name marker, record
// check, in that order), then the packet file read back and checked against it, as the update
// itself checks what it sends.
PreparedImage PrepareImage(const FlashOptions& options, const std::filesystem::path& packetPath) {
    PreparedImage image;
    ImportRequest request;
    request.hexPath = options.hexPath;
    request.productKind = options.kind;
    request.output = PacketOutput::File;
    request.packetPath = packetPath;
    const ImportOutcome imported = ImportHexFile(request);
    if (!imported.Passed()) {
        image.refusal = imported.Message();
        return image;
    }
    image.codeSize = imported.codeSize.value_or(0);
    image.packets = LoadPacketFile(packetPath, image.codeSize);
    if (image.packets.error != PacketFileFault::None)
        image.refusal = PacketFileFaultText(image.packets, packetPath, image.codeSize);
    return image;
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// Runs every port's thread to its end; this thread only draws the live lines meanwhile.
void RunPorts(const std::vector<PortJob>& jobs, FlashReporter& reporter, TraceWriter* trace, bool live) {
    std::vector<std::unique_ptr<QThread>> threads;
    for (const PortJob& job : jobs) threads.push_back(MakePortThread(job, reporter, trace));
    // Ctrl-C is taken on this thread only: the port threads start with it blocked, so the handler
    // never runs inside an engine's own thread.
    sigset_t sigint;
    sigemptyset(&sigint);
    sigaddset(&sigint, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigint, nullptr);
    for (auto& thread : threads) thread->start();
    pthread_sigmask(SIG_UNBLOCK, &sigint, nullptr);
    // Only live lines need this thread awake; otherwise it sleeps until the ports are done.
    for (auto& thread : threads) {
        if (!live) thread->wait();  // no deadline
        while (!thread->wait(QDeadlineTimer(kRedrawInterval.count()))) reporter.Redraw();
    }
}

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
    // Line-station software that stops reading must not end an update half-way: a closed pipe
    // only fails the writes.
    ::signal(SIGPIPE, SIG_IGN);

    // config.ini gives the defaults and the device of each COM name; it is never written here.
    const IniFile ini(ConfigPath());
    const PortNames names = PortNames::FromIni(ini);
    std::vector<std::string> ports = options.ports;
    if (ports.empty()) ports.push_back(ini.ReadString("com", "port", "COM1"));
    std::vector<PortLabel> labels;
    for (const std::string& port : ports) labels.push_back({port, names.DevicePath(port)});

    const ProgressStyle style = StyleFor(options, StderrIsTerminal());
    FlashReporter reporter(style, std::cout, std::cerr, labels);
    if (winsize size{}; style == ProgressStyle::Live && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0)
        reporter.SetLineWidth(size.ws_col);

    std::optional<TraceWriter> trace;
    if (options.tracePath) {
        try {
            trace.emplace(*options.tracePath);
        } catch (const std::exception& failure) {
            std::cerr << "qxr-flash flash: " << failure.what() << '\n';
            return kExitUsage;
        }
    }

    // The packet file stays out of the current folder unless asked for; the temporary folder goes
    // with the run.
    std::optional<QTemporaryDir> scratch;
    std::filesystem::path packetPath;
    if (options.packetFile) {
        packetPath = *options.packetFile;
    } else {
        scratch.emplace(QDir::tempPath() + "/qxr-flash-XXXXXX");
        if (!scratch->isValid()) {
            std::cerr << "qxr-flash flash: no temporary folder for the packet file: "
                      << scratch->errorString().toStdString() << '\n';
            return kExitFailed;
        }
        packetPath = std::filesystem::path(scratch->path().toStdString()) / kPacketFileName;
    }
    const PreparedImage image = PrepareImage(options, packetPath);
    if (image.refusal) {
        Outcome refused;
        refused.code = OutcomeCode::Refused;
        refused.detail = *image.refusal;
        reporter.ImageRefused(options.hexPath, refused);
        return reporter.Conclude();
    }

    int argc = 1;
    char name[] = "qxr-flash";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    const uint8_t kind = static_cast<uint8_t>(options.kind);
    const uint8_t channel =
        kind == kKindHive5 && !options.online ? options.channel.value_or(kChannelWifi) : 0;
    const std::string versionText = options.version.value_or(ini.ReadString("ver", "version", "1.0"));
    const std::optional<FirmwareVersion> version = ParseVersionText(versionText);
    if (!version) {
        std::cerr << "qxr-flash flash: [ver] version of config.ini is \"" << versionText
                  << "\"; give --version M.N\n";
        return kExitUsage;
    }

    const uint32_t commandPauseMs = options.commandPauseMs.value_or(ReadCommandPause(ConfigPath()));
    const bool checkReplies = !options.noReplyCheck && ReadCheckRepliesSwitch(ConfigPath());
    std::vector<PortJob> jobs;
    for (size_t i = 0; i < labels.size(); ++i) {
        jobs.push_back(PortJob{
            .index = i,
            .label = labels[i],
            .commName = kDevicePrefix + labels[i].name,
            .resolver = names.MakeResolver(),
            .baud = UpdateBaudRate(kind, channel),
            .kind = kind,
            .channel = channel,
            .online = options.online,
            .moduleAddress = options.address.value_or(kind == kKindKpl ? 1 : 0),
            .version = *version,
            .checkReplies = checkReplies,
            .commandPauseMs = commandPauseMs,
            .image = UpdateImage{&image.packets, image.codeSize},
            .packets = static_cast<int>(image.packets.packets.size()),
            .hexPath = std::filesystem::absolute(options.hexPath).string(),
            .recordFolder = RecordFolder(),
        });
    }
    if (cancel::Requested()) {
        Outcome cancelled;
        cancelled.code = OutcomeCode::Cancelled;
        for (const PortJob& job : jobs) reporter.Finish(job.index, cancelled, RunStage::Opening);
    } else {
        RunPorts(jobs, reporter, trace ? &*trace : nullptr, style == ProgressStyle::Live);
    }
    cancel::RestoreSigint();
    return reporter.Conclude();
}

}  // namespace qxr::cli
