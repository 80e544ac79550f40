#pragma once
// A production line's job: the one image a line flashes, in a small text file a person reads and a
// review diffs, e.g. rvn-3.4.job:
//
//   # qxr-flash job: RVN9.6/10.4, passive, version 3.4
//   kind = 2
//   mode = passive
//   version = 3.4
//   hex = RVN_3.4.hex
//   sha256 = 3f5a...
//
// The SHA-256 is that of the image's bytes as imported from the HEX file (the packets as they
// leave, as updates.log names them), so the same image written out again with other line lengths
// or line ends is still the released one, and any other image is not.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "update/PacketFileCheck.h"
#include "update/PortEngine.h"

namespace qxr::production {

struct ReleasedJob {
    uint8_t kind = 0;  // 1 to 5
    UpdateMode mode = UpdateMode::Passive;
    FirmwareVersion version;
    std::string hexFileName;  // the HEX file's name, no folder: it travels beside the job file
    std::string imageSha256;  // lower-case hex
};

// Names the file, and the line at fault where there is one: "rvn-3.4.job line 3: ...".
struct JobFileError {
    std::string text;
};

// The job for an imported image; the hex file's name is taken without its folder.
ReleasedJob MakeReleasedJob(uint8_t kind, UpdateMode mode, FirmwareVersion version,
                            const std::filesystem::path& hexPath, const PacketFile& image);

// The job file's text: a comment heading, then one "key = value" line for each setting.
std::string JobFileText(const ReleasedJob& job);

// The job in `text`; `fileName` names the file in the errors. Blank lines and lines beginning with
// "#" are skipped; CR LF line ends and a leading byte-order mark are taken.
std::variant<ReleasedJob, JobFileError> ParseJobText(std::string_view text, std::string_view fileName);
// The job file at `path`.
std::variant<ReleasedJob, JobFileError> ReadJobFile(const std::filesystem::path& path);

// None when `image` is the one the job released; else why it is refused, on one line:
// "the image is not the released one: <this image's SHA-256> expected <the job's> (...)".
std::optional<std::string> CheckReleasedImage(const ReleasedJob& job, std::string_view jobName,
                                              const PacketFile& image);

}  // namespace qxr::production
