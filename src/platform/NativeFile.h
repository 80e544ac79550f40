#pragma once
// Files the way both systems agree on them. Paths travel through the program as UTF-8 text; on
// Windows a std::string handed to std::filesystem::path, fopen or _open is read in the ANSI code
// page instead, so a name outside ASCII would be created mangled (or not at all). Everything that
// turns text into a path, or opens a file by path, goes through here.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace qxr {

std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

// std::fopen with the path as the system spells it (wide on Windows); null and errno on failure.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);

// A new file, binary, for writing; fails with errno EEXIST when the name is taken, on both systems
// (the Windows C runtime ignores fopen's "x").
std::FILE* CreateNewFile(const std::filesystem::path& path);

// Gives the file at `path` the contents `bytes` in one step: written to a new file beside it,
// flushed to the disk, then renamed over it, so whoever reads it, or a crash at any moment, finds
// the old file or the new one, each whole. A link is followed: its target gets the new contents.
// False with errno set when a step fails (ENOSPC for a write that stopped short); the old file then
// stays as it was and nothing is left beside it.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes);

// The system's reason for errno `error`, worded the same on both systems.
std::string SystemErrorText(int error);

// A file opened for appending: every write lands after whatever is there, in one piece, also when
// another process appends at the same time. The file stays locked against the other appenders
// (threads or processes) from opening to closing, so what is read of its end still holds when the
// write lands. Readers are not held up. Closed on every way out.
class AppendFile {
  public:
    explicit AppendFile(const std::filesystem::path& path);  // created when missing
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The last byte is not a line break: a crash cut the last line short. False for an empty file.
    bool EndsInsideALine() const;
    // All of `size` bytes, or false with errno set (ENOSPC for a write that stopped short).
    bool Write(const char* data, size_t size);
    // Onto the disk, then closed; false with errno set.
    bool SyncAndClose();

  private:
    int m_fd = -1;
};

}  // namespace qxr
