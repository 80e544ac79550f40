/*
 * Prepares an update command before any port is touched. It parses options, applies a job file,
 * chooses ports, imports the hex file into a packet file and loads it back, then builds one job
 * per port. BeginUpdateCommand runs first and yields the options, ini, targets and job. StartRun
 * then opens the trace, places the packet file and prepares the image, reporting any refusal.
 * MakeJobs gives each PortJob a pointer into the prepared image's packets, so the PreparedImage
 * must outlive the jobs.
 */
#include "cli/UpdateSetup.h"

#include <iostream>

#include "cli/CliCommand.h"
#include "cli/Console.h"
#include "cli/HelpText.h"
#include "cli/PortChoice.h"
#include "config/IniFile.h"
#include "config/StartupConfig.h"
#include "image/ImageImport.h"
#include "image/ProductKinds.h"
#include "platform/NativeFile.h"
#include "update/PacketFileCheck.h"

namespace qxr::cli {

// Returns error text, or none on success. A --packet-file path is used as given. Otherwise the
// file goes in a scratch folder kept in `place`, so the file lasts as long as `place` does.
std::optional<std::string> MakePacketFilePlace(const FlashOptions& options, PacketFilePlace& place) {
    if (options.packetFile) {
        place.path = *options.packetFile;
        return std::nullopt;
    }
    place.scratch.emplace("qxr-flash");
    if (!place.scratch->IsValid()) return "no temporary folder for the packet file: " + place.scratch->ErrorText();
    place.path = place.scratch->Path() / kPacketFileName;
    return std::nullopt;
}

// Imports the hex into the packet file, then loads that file back and checks it against the code
// size the import reported; a missing code size counts as 0. The first failure sets `refusal` and
// stops there.
PreparedImage PrepareImage(const FlashOptions& options, const std::filesystem::path& packetPath) {
    PreparedImage image;
    ImportRequest request;
    request.hexPath = PathFromUtf8(options.hexPath);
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

std::variant<std::vector<PortJob>, UsageError> MakeJobs(const FlashOptions& options,
                                                        const std::vector<PortTarget>& targets,
                                                        const PreparedImage& image, const IniFile& ini,
                                                        const std::optional<JobInUse>& job) {
    // Only kKindHive5 without --online gets a channel: --channel, or else kChannelWifi. Every
    // other case uses 0, which also feeds the baud choice.
    const auto kind = static_cast<uint8_t>(options.kind);
    const uint8_t channel =
        kind == kKindHive5 && !options.online ? options.channel.value_or(kChannelWifi) : 0;
    // --version wins, then [ver] version in config.ini, then "1.0". Text that does not parse is a
    // usage error that quotes it.
    const std::string versionText = options.version.value_or(ini.ReadString("ver", "version", "1.0"));
    const std::optional<FirmwareVersion> version = ParseVersionText(versionText);
    if (!version)
        return UsageError{"[ver] version of config.ini is \"" + versionText + "\"; give --version M.N"};

    // A command-line option can only turn each reply switch off; otherwise the config file
    // decides. The command pause is taken from the option when given.
    const uint32_t commandPauseMs = options.commandPauseMs.value_or(ReadCommandPause(ini.Path()));
    const bool checkReplies = !options.noReplyCheck && ReadCheckRepliesSwitch(ini.Path());
    const bool replyTiming = !options.noReplyTiming && ReadReplyTimingSwitch(ini.Path());
    const bool earlySync = !options.noEarlySync && ReadEarlySyncSwitch(ini.Path());
    std::vector<PortJob> jobs;
    for (const PortTarget& target : targets) {
        // All jobs share these settings and differ only in target. The module address defaults to
        // 1 for kKindKpl and 0 otherwise. The wait is in 64-bit milliseconds, e.g. --wait 30 gives
        // 30000; with no wait it is kWaitOnce.
        jobs.push_back(PortJob{
            .index = target.index,
            .label = target.label,
            .address = target.address,
            .portsHere = target.portsHere,
            .baud = UpdateBaudRate(kind, channel),
            .kind = kind,
            .channel = channel,
            .online = options.online,
            .moduleAddress = options.address.value_or(kind == kKindKpl ? 1 : 0),
            .version = *version,
            .checkReplies = checkReplies,
            .replyTiming = replyTiming,
            .earlySync = earlySync,
            .commandPauseMs = commandPauseMs,
            .image = UpdateImage{&image.packets, image.codeSize},
            .packets = static_cast<int>(image.packets.packets.size()),
            .hexPath = PathToUtf8(std::filesystem::absolute(PathFromUtf8(options.hexPath))),
            .recordFolder = RecordFolder(),
            .waitMs = options.waitSeconds ? int64_t{*options.waitSeconds} * 1000 : PortEngine::kWaitOnce,
            .verify = options.verify,
            .dryRun = options.dryRun,
            .serial = options.serial,
            .jobName = job ? job->fileName : std::string(),
        });
    }
    return jobs;
}

// Returns none when the run may go on. Otherwise it returns an exit code: usage when the trace
// cannot be opened, failed when no packet file place exists, or the reporter's conclusion for a
// refused image.
std::optional<int> StartRun(const char* command, const FlashOptions& options, FlashReporter& reporter,
                            RunStart& start, const std::optional<JobInUse>& job) {
    if (options.tracePath) {
        try {
            start.trace.emplace(*options.tracePath);
        } catch (const std::exception& failure) {
            std::cerr << "qxr-flash " << command << ": " << failure.what() << '\n';
            return kExitUsage;
        }
    }
    // The packet file stays out of the current folder unless asked for.
    if (const auto failure = MakePacketFilePlace(options, start.place)) {
        std::cerr << "qxr-flash " << command << ": " << *failure << '\n';
        return kExitFailed;
    }
    start.image = PrepareImage(options, start.place.path);
    // The released-image check from the job runs only after the import and load have passed.
    if (!start.image.refusal && job)
        start.image.refusal = production::CheckReleasedImage(job->released, job->fileName, start.image.packets);
    if (start.image.refusal) {
        Outcome refused;
        refused.code = OutcomeCode::Refused;
        refused.detail = *start.image.refusal;
        reporter.ImageRefused(options.hexPath, refused);
        return reporter.Conclude();
    }
    return std::nullopt;
}

std::vector<PortLabel> LabelsOf(const std::vector<PortTarget>& targets) {
    std::vector<PortLabel> labels;
    for (const PortTarget& target : targets) labels.push_back(target.label);
    return labels;
}

void FitLiveLinesToConsole(FlashReporter& reporter, ProgressStyle style) {
    // Only live progress is fitted, and only when the width of standard error's console is known.
    if (const auto columns = StderrColumns(); style == ProgressStyle::Live && columns)
        reporter.SetLineWidth(*columns);
}

// Returns either the exit code to end with or everything StartRun and MakeJobs need.
std::variant<CommandStart, int> BeginUpdateCommand(CommandArgs args, UpdateCommand command) {
    const std::string prefix = command == UpdateCommand::Flash ? "qxr-flash flash: " : "qxr-flash station: ";
    const auto parsed = ParseFlashOptions(args, command);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        // The wrong argument, and the one usage line rather than the whole help.
        std::cerr << UsageErrorText(CommandOf(command), usage->message);
        return kExitUsage;
    }
    const FlashOptions& options = std::get<FlashOptions>(parsed);
    if (options.help) {
        std::cout << CommandHelp(CommandOf(command));
        return kExitOk;
    }
    // The port count is checked before anything else is set up, against the cancel module's limit.
    if (options.ports.size() > cancel::kMaxPorts) {
        std::cerr << prefix << "--port may be given at most " << cancel::kMaxPorts << " times\n";
        return kExitUsage;
    }
    // The interrupt handler and stream setup come only after the help and usage exits.
    cancel::InstallSigintHandler();
    PrepareStandardStreams();

    // The job file fills a copy of the options, while ChoosePorts below gets the --port list from
    // the original options.
    FlashOptions withJob = options;
    auto job = ApplyJobFile(withJob, command);
    if (const auto* usage = std::get_if<UsageError>(&job)) {
        std::cerr << prefix << usage->message << '\n';
        return kExitUsage;
    }
    IniFile ini(ToolConfigPath());
    auto chosen = ChoosePorts(options.ports, ini);
    if (const auto* usage = std::get_if<UsageError>(&chosen)) {
        std::cerr << prefix << usage->message << '\n';
        return kExitUsage;
    }
    return CommandStart{std::move(withJob), std::move(ini), std::move(std::get<std::vector<PortTarget>>(chosen)),
                        std::move(std::get<std::optional<JobInUse>>(job))};
}

}  // namespace qxr::cli
