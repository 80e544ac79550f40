#include "image/TextFile.h"

#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace qxr::image {

namespace {
constexpr char kEndOfFileMark = 26;
constexpr size_t kReadChunkBytes = 1 << 20;
}  // namespace

TextFile ReadTextFile(const std::filesystem::path& path) {
    TextFile result;
    std::error_code ec;
    // A folder opens for reading on some systems and only fails at the first read; it is not a file.
    if (std::filesystem::is_directory(path, ec)) return result;

    std::ifstream in(path, std::ios::binary);
    if (!in) return result;

    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) result.text.reserve(static_cast<size_t>(size));

    std::vector<char> chunk(kReadChunkBytes);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<size_t>(in.gcount());
        if (const void* mark = std::memchr(chunk.data(), kEndOfFileMark, got)) {
            result.text.append(chunk.data(),
                               static_cast<size_t>(static_cast<const char*>(mark) - chunk.data()));
            result.status = TextReadStatus::Ok;
            return result;
        }
        result.text.append(chunk.data(), got);
    }
    result.status = in.bad() ? TextReadStatus::ReadFailed : TextReadStatus::Ok;
    return result;
}

}  // namespace qxr::image
