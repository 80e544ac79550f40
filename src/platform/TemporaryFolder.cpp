/*
 * Creates "<prefix>-<random>" under the system temporary folder and deletes it recursively in the
 * destructor; on failure Path stays empty and m_error holds the reason.
 */
#include "platform/TemporaryFolder.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace qxr {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder(std::string_view namePrefix) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) {
        m_error = ec.message();
        return;
    }
    std::mt19937_64 random(std::random_device{}() ^
                           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Another run may have taken a name at the same moment: a few more tries.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[24];
        // Twelve hex digits from the low 48 bits of one draw, e.g. prefix "run" gives
        // "run-00a1b2c3d4e5".
        std::snprintf(suffix, sizeof suffix, "-%012llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        const fs::path candidate = base / (std::string(namePrefix) + suffix);
        // False with no error means the name already exists, so the loop tries another; any real
        // error ends the search at once.
        if (fs::create_directory(candidate, ec)) {
            fs::permissions(candidate, fs::perms::owner_all, ec);
            m_path = candidate;
            return;
        }
        if (ec) {
            m_error = ec.message();
            return;
        }
    }
    m_error = "every name tried was taken";
}

TemporaryFolder::~TemporaryFolder() {
    if (m_path.empty()) return;
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

}  // namespace qxr
