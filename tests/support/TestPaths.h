#pragma once
// Where the built programs and the source tree are. Both are found from the running program, not
// compiled in, so a build in another clone of the tree reuses the compiler cache: test programs
// sit one folder below the build folder (tests/, fuzz/, bin/), the programs in its bin/, and the
// build names its source tree in source-dir.txt. An environment variable of the same name points
// elsewhere (a test run against another build).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace qxr::test {

inline std::filesystem::path BuildDir() {
#ifdef _WIN32
    wchar_t self[32768];
    const DWORD length = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
    const std::filesystem::path exe(std::wstring(self, length));
#else
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
#endif
    return exe.parent_path().parent_path();
}

inline std::filesystem::path BinDir() {
    if (const char* dir = std::getenv("QXR_BIN_DIR")) return dir;
    return BuildDir() / "bin";
}

inline std::filesystem::path SourceDir() {
    if (const char* dir = std::getenv("QXR_SOURCE_DIR")) return dir;
    const std::filesystem::path named = BuildDir() / "source-dir.txt";
    std::ifstream in(named);
    std::string dir;
    if (!std::getline(in, dir) || dir.empty())
        throw std::runtime_error("no source tree named in " + named.string());
    return dir;
}

}  // namespace qxr::test
