#include "platform/posix/PortLockFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qxr::posix {
namespace {

// The lock file names a port may be held under. QSerialPort (and so a station of an older build)
// takes the name it opened the port by, /dev/ left off and the other slashes made underscores:
// LCK..ttyUSB0, LCK..pts_4, LCK..serial_by-id_usb-FTDI_xyz-if00-port0. UUCP tools such as minicom
// take the device's last name: LCK..ttyUSB0.
std::vector<std::string> LockFileNames(const std::string& device) {
    std::string qtName = device.starts_with("/dev/") ? device.substr(5) : device;
    std::replace(qtName.begin(), qtName.end(), '/', '_');
    std::vector<std::string> names = {"LCK.." + qtName};
    const std::string uucp = "LCK.." + std::filesystem::path(device).filename().string();
    if (uucp != names.front()) names.push_back(uucp);
    return names;
}

// The usual lock folders, and the temporary folders for when none of them can be written.
std::vector<std::string> LockFolders() {
    std::vector<std::string> folders = {"/var/lock",       "/run/lock", "/var/spool/locks",
                                        "/var/spool/uucp", "/tmp",      "/var/tmp"};
    if (const char* temp = std::getenv("TMPDIR"); temp && *temp == '/') folders.emplace_back(temp);
    return folders;
}

// The process a lock file names (as ASCII, first), or 0.
long LockOwner(const std::string& path) {
    std::ifstream lock(path);
    long pid = 0;
    return lock >> pid && pid > 0 ? pid : 0;
}

bool ProcessLives(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

bool LockedByLiveProcess(const std::vector<std::string>& devices, bool countThisProcess) {
    for (const std::string& folder : LockFolders())
        for (const std::string& device : devices)
            for (const std::string& name : LockFileNames(device)) {
                const long pid = LockOwner(folder + "/" + name);
                if (pid == 0 || (!countThisProcess && pid == ::getpid())) continue;
                if (ProcessLives(pid)) return true;
            }
    return false;
}

std::string TakeLockFile(const std::string& device) {
    const std::string name = LockFileNames(device).front();
    for (const std::string& folder : LockFolders()) {
        if (::access(folder.c_str(), W_OK) != 0) continue;
        const std::string path = folder + "/" + name;
        // A lock whose owner is gone stays behind after a crash; it holds nobody back.
        if (const long owner = LockOwner(path); owner != 0 && !ProcessLives(owner)) ::unlink(path.c_str());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        const std::string text = std::to_string(::getpid()) + "\nqxr-update\n";
        [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
        ::close(fd);
        return path;
    }
    return {};
}

}  // namespace qxr::posix
