#include "platform/NativeFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#ifdef _WIN32
// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <io.h>
// clang-format on
#else
#include <sys/file.h>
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

namespace {

// The appenders lock one byte far beyond any real end: Windows' locks are mandatory, and a lock
// on the contents would fail the readers.
OVERLAPPED AppendLockPlace() {
    OVERLAPPED place{};
    place.Offset = 0xFFFFFFFEu;
    place.OffsetHigh = 0x7FFFFFFFu;
    return place;
}

void LockForAppending(int fd) {
    OVERLAPPED place = AppendLockPlace();
    ::LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place);
}

void UnlockForAppending(int fd) {
    OVERLAPPED place = AppendLockPlace();
    ::UnlockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), 0, 1, 0, &place);
}

bool LastByte(int fd, char& last) {
    const long long size = ::_lseeki64(fd, 0, SEEK_END);
    if (size <= 0 || ::_lseeki64(fd, size - 1, SEEK_SET) < 0) return false;
    return ::_read(fd, &last, 1) == 1;
}

int OpenForAppending(const fs::path& path) {
    return ::_wopen(path.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// The system's calls under one name, for the file code below that both systems share.
long SystemWrite(int fd, const char* data, size_t size) { return ::_write(fd, data, static_cast<unsigned>(size)); }
int SystemSync(int fd) { return ::_commit(fd); }
int SystemClose(int fd) { return ::_close(fd); }

int CreateExclusive(const fs::path& path) {
    return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// A file's read-only mark belongs to it, not to its contents.
void KeepPermissions(int, const fs::path&) {}

bool RenameOver(const fs::path& from, const fs::path& to) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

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

namespace {

void LockForAppending(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void UnlockForAppending(int) {}  // closing the file lets go of its lock

bool LastByte(int fd, char& last) {
    struct stat info{};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) return false;
    return ::pread(fd, &last, 1, info.st_size - 1) == 1;
}

int OpenForAppending(const fs::path& path) { return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644); }

long SystemWrite(int fd, const char* data, size_t size) { return ::write(fd, data, size); }
int SystemSync(int fd) { return ::fsync(fd); }
int SystemClose(int fd) { return ::close(fd); }

int CreateExclusive(const fs::path& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

// The new file keeps the old one's permissions: config.ini someone made private stays private.
void KeepPermissions(int fd, const fs::path& path) {
    struct stat old{};
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
}

bool RenameOver(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

}  // namespace

#endif

namespace {

// All of `size` bytes, continuing after a short write; a write that takes nothing is a full disk.
bool WriteAll(int fd, const char* data, size_t size) {
    size_t written = 0;
    while (written < size) {
        const long n = SystemWrite(fd, data + written, size - written);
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

// A name beside `path` that no other writer picks: the file's own name, a mark and a random number.
fs::path SiblingName(const fs::path& path) {
    static std::mt19937_64 random(std::random_device{}() ^
                                  static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".new-%016llx", static_cast<unsigned long long>(random()));
    fs::path sibling = path;
    sibling += suffix;
    return sibling;
}

}  // namespace

AppendFile::AppendFile(const fs::path& path) : m_fd(OpenForAppending(path)) {
    if (m_fd >= 0) LockForAppending(m_fd);
}

AppendFile::~AppendFile() {
    if (m_fd < 0) return;
    UnlockForAppending(m_fd);
    SystemClose(m_fd);
}

bool AppendFile::EndsInsideALine() const {
    char last = '\n';
    return m_fd >= 0 && LastByte(m_fd, last) && last != '\n';
}

bool AppendFile::Write(const char* data, size_t size) {
    // A short write (a full disk) continues where it stopped, still at the end.
    return WriteAll(m_fd, data, size);
}

bool AppendFile::SyncAndClose() {
    const bool synced = SystemSync(m_fd) == 0;
    const int error = errno;
    UnlockForAppending(m_fd);
    const bool closed = SystemClose(m_fd) == 0;
    m_fd = -1;
    if (!synced) errno = error;
    return synced && closed;
}

bool ReplaceFileContents(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    fs::path target = path;
    if (fs::symlink_status(path, ec).type() == fs::file_type::symlink) {
        target = fs::weakly_canonical(path, ec);
        if (ec) {
            errno = ENOENT;
            return false;
        }
    }
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = SiblingName(target);
        fd = CreateExclusive(temporary);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    KeepPermissions(fd, target);
    const bool written = WriteAll(fd, bytes.data(), bytes.size()) && SystemSync(fd) == 0;
    int error = errno;
    const bool closed = SystemClose(fd) == 0;
    if (written && !closed) error = errno;
    if (written && closed && RenameOver(temporary, target)) return true;
    if (written && closed) error = errno;
    fs::remove(temporary, ec);
    errno = error;
    return false;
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
