#include "image/TextFile.h"

#include <cstring>
#include <fstream>
#include <system_error>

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

    // Read straight into the text: a HEX image of some MiB is read in one go, without a copy.
    const auto size = std::filesystem::file_size(path, ec);
    size_t used = 0;
    size_t want = ec ? kReadChunkBytes : static_cast<size_t>(size) + 1;  // +1 sees a file that grew
    while (in) {
        result.text.resize(used + want);
        in.read(result.text.data() + used, static_cast<std::streamsize>(want));
        used += static_cast<size_t>(in.gcount());
        want = kReadChunkBytes;
    }
    result.text.resize(used);
    if (in.bad()) {
        result.status = TextReadStatus::ReadFailed;
        return result;
    }
    if (const void* mark = std::memchr(result.text.data(), kEndOfFileMark, used)) {
        result.text.resize(static_cast<size_t>(static_cast<const char*>(mark) - result.text.data()));
    }
    result.status = TextReadStatus::Ok;
    return result;
}

}  // namespace qxr::image
