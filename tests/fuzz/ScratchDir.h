#pragma once
// A folder of this process's own for targets that must go through files; in memory where the
// machine has /dev/shm, as a fuzzer writes them thousands of times a second.
#include <unistd.h>

#include <filesystem>
#include <string>

namespace qxr::fuzz {

inline const std::filesystem::path& ScratchDir() {
    static const std::filesystem::path dir = [] {
        namespace fs = std::filesystem;
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path path = base / ("qxr-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(path);
        // Left behind only if the process is killed; removed at a normal exit.
        static struct Remover {
            fs::path path;
            ~Remover() {
                std::error_code ec;
                fs::remove_all(path, ec);
            }
        } remover{path};
        return path;
    }();
    return dir;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace qxr::fuzz
