#pragma once
// A folder of this process's own for targets that must go through files; in memory where the
// machine has /dev/shm, as a fuzzer writes them thousands of times a second.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "TempFolder.h"
#include "platform/NativeFile.h"

namespace qxr::fuzz {

inline const std::filesystem::path& ScratchDir() {
    static const std::filesystem::path dir = [] {
        namespace fs = std::filesystem;
        fs::path path;
        if (fs::is_directory("/dev/shm")) {
            path = fs::path("/dev/shm") / ("qxr-fuzz-" + std::to_string(std::random_device{}()));
            fs::create_directories(path);
        } else {
            path = qxr::test::MakeTempFolder("qxr-fuzz-");
        }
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
    std::FILE* file = OpenFile(path, "wb");
    if (file == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace qxr::fuzz
