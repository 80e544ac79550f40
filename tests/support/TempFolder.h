#pragma once
// A new folder of one's own under the system's temporary folder, on any system: a random name,
// created with a call that fails when the name is taken, so two tests never share one.
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qxr::test {

inline std::filesystem::path MakeTempFolder(const std::string& prefix) {
    static std::mt19937_64 random{std::random_device{}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / (prefix + std::to_string(random() % 1000000000));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) return candidate;
    }
    throw std::runtime_error("no temporary folder under " + base.string());
}

}  // namespace qxr::test
