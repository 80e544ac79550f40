// qxr-flash job make: the job file that locks a production line to one released image, written
// from the image as flash would send it.
#include <iostream>
#include <string>
#include <variant>

#include "cli/CliCommand.h"
#include "cli/Console.h"
#include "cli/FlashOptions.h"
#include "cli/HelpText.h"
#include "cli/OptionParser.h"
#include "cli/UpdateSetup.h"
#include "image/ProductKinds.h"
#include "platform/NativeFile.h"
#include "production/JobFile.h"

namespace qxr::cli {
namespace {

// This is the only action ReadJobRequest accepts as the first word.
constexpr std::string_view kMakeWord = "make";

// It prints the job command's usage error to standard error. This path is shared by parse errors
// and by the refusals ReadJobRequest returns.
int WrongUsage(const std::string& why) {
    std::cerr << UsageErrorText(Command::Job, why);
    return kExitUsage;
}

// What job make is asked for, or why the command line is wrong.
struct JobRequest {
    // ReadJobRequest always sets this from --kind, whose row limits it to 1 to kKindCount, so a
    // returned request never holds 0.
    int kind = 0;
    UpdateMode mode = UpdateMode::Passive;
    FirmwareVersion version;
    std::string hexPath;
};

// The words must be exactly "make" followed by the HEX path, and the first problem found is the
// one reported. For example, "make a.hex b.hex" is refused as unknown argument "b.hex".
std::variant<JobRequest, std::string> ReadJobRequest(const ParsedArgs& parsed) {
    const std::vector<std::string>& words = parsed.Words();
    if (words.empty()) return std::string("give what to do: make");
    if (words.front() != kMakeWord) return "unknown argument \"" + words.front() + "\"";
    if (words.size() < 2) return std::string("give the HEX file");
    if (words.size() > 2) return "unknown argument \"" + words[2] + "\"";
    JobRequest request;
    const auto kind = parsed.Integer("--kind");
    if (!kind) return "--kind is required: 1 to " + std::to_string(kKindCount);
    request.kind = static_cast<int>(*kind);
    const auto versionText = parsed.Text("--version");
    if (!versionText) return std::string("--version is required: the version the job releases");
    // No check is needed: the --version row's IsVersionText check refused, at parse time, any text
    // ParseVersionText cannot read.
    request.version = *ParseVersionText(*versionText);  // the option table checked its form
    if (parsed.Has("--online")) {
        // A kind whose entry has no online mode refuses --online, naming the kind and its caption.
        // Without --online the mode stays passive.
        if (!FindProductKind(request.kind)->onlineMode)
            return "--online: kind " + std::to_string(request.kind) + " (" +
                   std::string(FindProductKind(request.kind)->caption) + ") has the passive mode only";
        request.mode = UpdateMode::OnlineActive;
    }
    // The word count was checked to be exactly two, so words[1] is the HEX path.
    request.hexPath = words[1];
    return request;
}

}  // namespace

// The order is parse, then help, then the request, then the image prepared as flash would prepare
// it. The job file text goes to standard output. Exit statuses: usage for a bad command line,
// failed for the packet file place or output, image-refused when the HEX is refused, and ok.
int RunJob(CommandArgs args) {
    const auto parsed = ParseCommandLine(args, Command::Job);
    if (const auto* error = std::get_if<UsageError>(&parsed)) return WrongUsage(error->message);
    if (std::get<ParsedArgs>(parsed).Help()) {
        std::cout << CommandHelp(Command::Job);
        return kExitOk;
    }
    const auto read = ReadJobRequest(std::get<ParsedArgs>(parsed));
    if (const auto* why = std::get_if<std::string>(&read)) return WrongUsage(*why);
    const JobRequest& request = std::get<JobRequest>(read);
    PrepareStandardStreams();

    // The image the job locks is the one flash would send: the same import, the same packet file.
    FlashOptions image;
    image.kind = request.kind;
    image.hexPath = request.hexPath;
    PacketFilePlace place;
    // A failure to set up the packet file's place stops the command before the HEX file is read.
    if (const auto failure = MakePacketFilePlace(image, place)) {
        std::cerr << "qxr-flash job make: " << *failure << '\n';
        return kExitFailed;
    }
    const PreparedImage prepared = PrepareImage(image, place.path);
    // A refused image has its own exit status, separate from the general failure, and the message
    // names the HEX path.
    if (prepared.refusal) {
        std::cerr << "qxr-flash job make: " << request.hexPath << ": " << *prepared.refusal << '\n';
        return kExitImageRefused;
    }
    const production::ReleasedJob job =
        production::MakeReleasedJob(static_cast<uint8_t>(request.kind), request.mode, request.version,
                                    PathFromUtf8(request.hexPath), prepared.packets);
    std::cout << production::JobFileText(job);
    // Flushing before the stream check makes a failed write surface here, as kExitFailed, instead
    // of after a status of ok.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "qxr-flash job make: the job file could not be written to standard output\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace qxr::cli
