/*
 * Reads the job file named by --job, checks it against the kind, mode and version given on the
 * command line, and then writes the job's values into the options so the rest of the command runs
 * from them. Contradiction returns the first mismatch as text, and ApplyJobFile turns it into a
 * usage error. A job in the online mode is refused for the station.
 */
#include "cli/ReleasedJob.h"

#include <filesystem>

#include "platform/NativeFile.h"

namespace qxr::cli {

namespace {

// Gives "major.minor", so major 3 and minor 4 give "3.4". The same text goes into messages and
// into options.version.
std::string VersionWords(FirmwareVersion version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor);
}

// Why an option given on the command line contradicts the job; none when they agree.
std::optional<std::string> Contradiction(const FlashOptions& options, const JobInUse& job) {
    const production::ReleasedJob& released = job.released;
    const std::string against = " contradicts the job " + job.fileName + ": ";
    // Only a kind given on the command line is compared, so the default kind never contradicts a
    // job.
    if (options.kindGiven && options.kind != released.kind)
        return "--kind " + std::to_string(options.kind) + against + "kind " + std::to_string(released.kind);
    const bool jobOnline = released.mode == UpdateMode::OnlineActive;
    if (options.modeGiven && options.online != jobOnline)
        return std::string("--mode ") + (options.online ? "online" : "passive") + against + "mode " +
               (jobOnline ? "online" : "passive");
    if (options.version) {
        const auto given = ParseVersionText(*options.version);
        // Version text that does not parse counts as a contradiction too, as does a minor that
        // differs, such as "3.5" against a job of 3.4.
        if (!given || given->major != released.version.major || given->minor != released.version.minor)
            return "--version " + *options.version + against + "version " + VersionWords(released.version);
    }
    return std::nullopt;
}

}  // namespace

std::variant<std::optional<JobInUse>, UsageError> ApplyJobFile(FlashOptions& options, UpdateCommand command) {
    // Without --job the options are left as they are, and the answer is an empty optional, not an
    // error.
    if (!options.jobPath) return std::optional<JobInUse>();
    const std::filesystem::path jobPath = PathFromUtf8(*options.jobPath);
    auto read = production::ReadJobFile(jobPath);
    if (const auto* failure = std::get_if<production::JobFileError>(&read)) return UsageError{failure->text};
    // The job keeps only the file's last path element as its name, without the folder.
    JobInUse job{std::get<production::ReleasedJob>(read), PathToUtf8(jobPath.filename())};
    if (const auto contradiction = Contradiction(options, job)) return UsageError{*contradiction};
    if (job.released.mode == UpdateMode::OnlineActive && command == UpdateCommand::Station)
        return UsageError{"the job " + job.fileName + " is for the online mode; the station waits for each "
                          "product's reset, the passive mode"};
    // This runs only after the checks, so a value given on the command line is overwritten only by
    // an equal one.
    options.kind = job.released.kind;
    options.online = job.released.mode == UpdateMode::OnlineActive;
    options.version = VersionWords(job.released.version);
    // The released HEX file travels beside its job file.
    if (options.hexPath.empty())
        options.hexPath = PathToUtf8(jobPath.parent_path() / PathFromUtf8(job.released.hexFileName));
    return std::optional<JobInUse>(std::move(job));
}

}  // namespace qxr::cli
