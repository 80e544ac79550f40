#pragma once
// Where the built programs and the source tree are. The build bakes both in; an environment
// variable of the same name points elsewhere (a test run against another build).
#include <cstdlib>
#include <filesystem>

namespace qxr::test {

inline std::filesystem::path BinDir() {
    if (const char* dir = std::getenv("QXR_BIN_DIR")) return dir;
    return QXR_BIN_DIR_DEFAULT;
}

inline std::filesystem::path SourceDir() {
    if (const char* dir = std::getenv("QXR_SOURCE_DIR")) return dir;
    return QXR_SOURCE_DIR_DEFAULT;
}

}  // namespace qxr::test
