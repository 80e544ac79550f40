#pragma once
// What flash and station do before any port is touched: the image converted and checked once,
// its packet file kept where asked (else in a temporary folder), and a job for each port.
#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/FlashOptions.h"
#include "cli/PortRun.h"
#include "image/PacketFile.h"

namespace qxr {
class IniFile;
}

namespace qxr::cli {

// The image as every port sends it, or the reason it is refused.
struct PreparedImage {
    PacketFile packets;
    int32_t codeSize = 0;
    std::optional<std::string> refusal;
};

// Where the packet file lives: PATH of --packet-file, or a temporary folder that goes with the run.
struct PacketFilePlace {
    std::optional<QTemporaryDir> scratch;
    std::filesystem::path path;
};
// Empty when the place is ready; else why not.
std::optional<std::string> MakePacketFilePlace(const FlashOptions& options, PacketFilePlace& place);

// The window's import (regular file, conversion, empty and oversized images, name marker, record
// check, in that order), then the packet file read back and checked against it, as the update
// itself checks what it sends.
PreparedImage PrepareImage(const FlashOptions& options, const std::filesystem::path& packetPath);

// A job for each target, with the options' values and config.ini's defaults; a usage error when
// [ver] version of config.ini is no version.
std::variant<std::vector<PortJob>, UsageError> MakeJobs(const FlashOptions& options,
                                                        const std::vector<PortTarget>& targets,
                                                        const PreparedImage& image, const IniFile& ini);

}  // namespace qxr::cli
