#pragma once
// flash and station with --job: the job file read, and the options it fixes taken from it.
#include <optional>
#include <string>
#include <variant>

#include "cli/CliCommand.h"
#include "cli/FlashOptions.h"
#include "production/JobFile.h"

namespace qxr::cli {

// The released job a run takes its settings and image from (--job), and its file's name, which the
// records and the refusals name.
struct JobInUse {
    production::ReleasedJob released;
    std::string fileName;
};

// Reads the job file of --job and takes its kind, mode and version into `options`, and its HEX file
// (beside the job file) unless one is given. A usage error when the file cannot be read or an option
// contradicts it. None without --job.
std::variant<std::optional<JobInUse>, UsageError> ApplyJobFile(FlashOptions& options, UpdateCommand command);

}  // namespace qxr::cli
