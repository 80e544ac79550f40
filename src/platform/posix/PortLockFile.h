#pragma once
// The lock files by which programs on Linux tell each other that a serial port is in use (UUCP's
// convention, which QSerialPort, minicom and a running station follow): LCK..<name> in one of the
// lock folders, holding the owner's process id.
#include <string>
#include <vector>

namespace qxr::posix {

// A lock file names a live process, for `device` or for a link to it given as well.
// `countThisProcess` off: a lock of this very program does not count (for a listing).
bool LockedByLiveProcess(const std::vector<std::string>& devices, bool countThisProcess);

// Takes the lock for `device` under the name QSerialPort uses, in the first lock folder that can be
// written, clearing a stale one; the path of the lock file, or "" when no folder takes one (the
// port is then used without: TIOCEXCL still keeps other openers out).
std::string TakeLockFile(const std::string& device);

}  // namespace qxr::posix
