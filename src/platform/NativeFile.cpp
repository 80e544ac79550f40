#include "platform/NativeFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qxr {

namespace fs = std::filesystem;

fs::path PathFromUtf8(std::string_view text) {
    // char8_t text is read as UTF-8 on every system.
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string PathToUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#ifdef _WIN32

namespace {

std::wstring Wide(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())).wstring(); }

}  // namespace

std::FILE* OpenFile(const fs::path& path, const char* mode) { return ::_wfopen(path.c_str(), Wide(mode).c_str()); }

std::FILE* CreateNewFile(const fs::path& path) {
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = ::_fdopen(fd, "wb");
    if (!file) ::_close(fd);
    return file;
}

AppendFile::AppendFile(const fs::path& path)
    : m_fd(::_wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE)) {}

namespace {

// The system's calls under one name, for the file code below that both systems share.
long SystemWrite(int fd, const char* data, size_t size) { return ::_write(fd, data, static_cast<unsigned>(size)); }
int SystemSync(int fd) { return ::_commit(fd); }
int SystemClose(int fd) { return ::_close(fd); }

}  // namespace

#else

std::FILE* OpenFile(const fs::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::FILE* CreateNewFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

AppendFile::AppendFile(const fs::path& path)
    : m_fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {}

namespace {

long SystemWrite(int fd, const char* data, size_t size) { return ::write(fd, data, size); }
int SystemSync(int fd) { return ::fsync(fd); }
int SystemClose(int fd) { return ::close(fd); }

}  // namespace

#endif

AppendFile::~AppendFile() {
    if (m_fd >= 0) SystemClose(m_fd);
}

bool AppendFile::Write(const char* data, size_t size) {
    // A short write (a full disk) continues where it stopped, still at the end.
    size_t written = 0;
    while (written < size) {
        const long n = SystemWrite(m_fd, data + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

bool AppendFile::SyncAndClose() {
    const bool synced = SystemSync(m_fd) == 0;
    const int error = errno;
    const bool closed = SystemClose(m_fd) == 0;
    m_fd = -1;
    if (!synced) errno = error;
    return synced && closed;
}

std::string SystemErrorText(int error) {
    // The C runtimes word a few reasons differently; a technician reads the same text on both.
    switch (error) {
        case ENOENT:
            return "No such file or directory";
        case EACCES:
            return "Permission denied";
        case EEXIST:
            return "File exists";
        case ENOSPC:
            return "No space left on device";
        default:
            return std::strerror(error);
    }
}

}  // namespace qxr
