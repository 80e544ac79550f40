#pragma once
// Where Import's dialog first opens when the program runs from the desktop menu: there the current
// folder is the hidden data folder, no place to look for images.
#include <filesystem>

#include "record/UpdateRecord.h"

namespace qxr {

// The folder of the image last updated from (the newest record of `log` that names one), while that
// folder exists; else `documents`, while it exists; else `home`. After that, the dialog opens where
// the last file was chosen.
std::filesystem::path FirstImportFolder(const UpdateLog& log, const std::filesystem::path& documents,
                                        const std::filesystem::path& home);

}  // namespace qxr
