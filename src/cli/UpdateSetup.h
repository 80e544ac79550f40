#pragma once
// What flash and station do before any port is touched: the options read and the ports chosen; the image converted and checked once,
// its packet file kept where asked (else in a temporary folder), and a job for each port.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/FlashOptions.h"
#include "cli/FlashReport.h"
#include "cli/PortRun.h"
#include "cli/ReleasedJob.h"
#include "config/IniFile.h"
#include "image/PacketFile.h"
#include "platform/TemporaryFolder.h"
#include "record/WireTrace.h"

namespace qxr::cli {

// How flash and station begin: the options read (a usage error, or --help, ends the command here),
// Ctrl-C taken, the standard streams made ready, config.ini read (never written) and the ports chosen.
struct CommandStart {
    FlashOptions options;
    IniFile ini;
    std::vector<PortTarget> targets;
    std::optional<JobInUse> job;
};

// The start, or the exit status when the command ends before it: the reason said on standard
// error, or the help on standard output.
std::variant<CommandStart, int> BeginUpdateCommand(CommandArgs args, UpdateCommand command);

// The image as every port sends it, or the reason it is refused.
struct PreparedImage {
    PacketFile packets;
    int32_t codeSize = 0;
    std::optional<std::string> refusal;
};

// Where the packet file lives: PATH of --packet-file, or a temporary folder that goes with the run.
struct PacketFilePlace {
    std::optional<TemporaryFolder> scratch;
    std::filesystem::path path;
};
// Empty when the place is ready; else why not.
std::optional<std::string> MakePacketFilePlace(const FlashOptions& options, PacketFilePlace& place);

// The window's import (regular file, conversion, empty and oversized images, name marker, record
// check, in that order), then the packet file read back and checked against it, as the update
// itself checks what it sends.
PreparedImage PrepareImage(const FlashOptions& options, const std::filesystem::path& packetPath);

// The reporter's labels: each target's COM name and device, in the order given.
std::vector<PortLabel> LabelsOf(const std::vector<PortTarget>& targets);
// Live lines as wide as the terminal standard error shows in, where it is one.
void FitLiveLinesToConsole(FlashReporter& reporter, ProgressStyle style);

// What a run holds from before its ports open to its end: the trace, the packet file's place and
// the image.
struct RunStart {
    std::optional<TraceWriter> trace;
    PacketFilePlace place;
    PreparedImage image;

    TraceWriter* Trace() { return trace ? &*trace : nullptr; }
};
// Opens the trace, makes the packet file's place and prepares the image, as flash and station both
// begin. The exit status when the run ends here, its reason said (on standard error, or by the
// reporter for a refused image); `command` names the command in the messages.
// With a job, an image other than the released one is refused the same way.
std::optional<int> StartRun(const char* command, const FlashOptions& options, FlashReporter& reporter,
                            RunStart& start, const std::optional<JobInUse>& job);

// A job for each target, with the options' values and config.ini's defaults, and the released job's
// name when there is one; a usage error when [ver] version of config.ini is no version.
std::variant<std::vector<PortJob>, UsageError> MakeJobs(const FlashOptions& options,
                                                        const std::vector<PortTarget>& targets,
                                                        const PreparedImage& image, const IniFile& ini,
                                                        const std::optional<JobInUse>& job = std::nullopt);

}  // namespace qxr::cli
