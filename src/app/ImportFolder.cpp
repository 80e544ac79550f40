#include "app/ImportFolder.h"

#include <system_error>

#include "platform/NativeFile.h"

namespace qxr {

std::filesystem::path FirstImportFolder(const UpdateLog& log, const std::filesystem::path& documents,
                                        const std::filesystem::path& home) {
    std::error_code ec;
    for (auto record = log.records.rbegin(); record != log.records.rend(); ++record) {
        if (record->hexPath.empty()) continue;
        const std::filesystem::path folder = PathFromUtf8(record->hexPath).parent_path();
        if (!folder.empty() && std::filesystem::is_directory(folder, ec)) return folder;
        break;  // only the last image counts: an older folder is no better than the documents
    }
    if (!documents.empty() && std::filesystem::is_directory(documents, ec)) return documents;
    return home;
}

}  // namespace qxr
