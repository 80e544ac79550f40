#include "image/TextFile.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/NativeFile.h"

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qxr::image {

namespace {

constexpr char kEndOfFileMark = 26;
constexpr size_t kReadChunkBytes = 1 << 20;

TextFile Failed(TextReadStatus status, std::string reason) {
    TextFile result;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

void CutAtEndOfFileMark(std::string& text) {
    if (const void* mark = std::memchr(text.data(), kEndOfFileMark, text.size())) {
        text.resize(static_cast<size_t>(static_cast<const char*>(mark) - text.data()));
    }
}

#ifndef _WIN32

const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is not a regular file";
}

// Closes the descriptor on every way out.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

  private:
    int m_fd;
};

#endif

}  // namespace

#ifndef _WIN32

TextFile ReadTextFile(const std::filesystem::path& path) {
    // Opened without blocking, and its kind taken from the open file itself: a FIFO opens at once
    // this way, and nothing can swap the file between the test and the read.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) return Failed(TextReadStatus::CannotOpen, SystemErrorText(errno));
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) return Failed(TextReadStatus::CannotOpen, SystemErrorText(errno));
    if (!S_ISREG(info.st_mode)) return Failed(TextReadStatus::NotRegularFile, KindOfFile(info.st_mode));

    // Read straight into the text: a HEX image of some MiB is read in one go, without a copy.
    TextFile result;
    // One byte more than the file holds: the read that finds the end fits in it, so a file that
    // did not grow is never moved to a bigger buffer (a copy of all of it) just to learn that.
    result.text.resize(static_cast<size_t>(info.st_size) + 1);
    size_t used = 0;
    for (;;) {
        if (used == result.text.size()) result.text.resize(used + kReadChunkBytes);  // it grew
        const ssize_t got = ::read(fd.Get(), result.text.data() + used, result.text.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Failed(TextReadStatus::ReadFailed, SystemErrorText(errno));
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    result.text.resize(used);
    CutAtEndOfFileMark(result.text);
    result.status = TextReadStatus::Ok;
    return result;
}

#else

TextFile ReadTextFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Worded as on Linux, where the open itself tells.
    if (!std::filesystem::exists(status))
        return Failed(TextReadStatus::CannotOpen, SystemErrorText(ENOENT));
    if (ec) return Failed(TextReadStatus::CannotOpen, SystemErrorText(ec.value()));
    if (!std::filesystem::is_regular_file(status)) {
        return Failed(TextReadStatus::NotRegularFile,
                      std::filesystem::is_directory(status) ? "it is a folder" : "it is not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failed(TextReadStatus::CannotOpen, "it cannot be opened");
    TextFile result;
    size_t used = 0;
    while (in) {
        result.text.resize(used + kReadChunkBytes);
        in.read(result.text.data() + used, static_cast<std::streamsize>(kReadChunkBytes));
        used += static_cast<size_t>(in.gcount());
    }
    result.text.resize(used);
    if (in.bad()) return Failed(TextReadStatus::ReadFailed, "the read broke off");
    CutAtEndOfFileMark(result.text);
    result.status = TextReadStatus::Ok;
    return result;
}

#endif

}  // namespace qxr::image
