/*
 * Creates a pseudo-terminal pair: the master is opened non-blocking and close-on-exec, then
 * granted and unlocked, and its slave is opened by the path ptsname gives and set raw at 9600
 * baud. Any failing step throws through `fail`.
 */
#include "sim/PseudoTerminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qxr::sim {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

PseudoTerminal OpenPseudoTerminal() {
    PseudoTerminal pty;
    auto fail = [&pty](const std::string& what) {
        // The error is built before anything is closed, since close() may change errno and the
        // message would then name the wrong reason.
        const std::runtime_error error = SystemError(what);
        // Each end is -1 until it has opened, so only the ends that did open get closed.
        for (int fd : {pty.slave, pty.master})
            if (fd >= 0) ::close(fd);
        return error;
    };
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (pty.master < 0) throw fail("posix_openpt");
    if (::grantpt(pty.master) != 0) throw fail("grantpt");
    if (::unlockpt(pty.master) != 0) throw fail("unlockpt");
    const char* name = ::ptsname(pty.master);
    if (name == nullptr) throw fail("ptsname");
    pty.slavePath = name;
    pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (pty.slave < 0) throw fail("cannot open " + pty.slavePath);
    termios settings{};
    if (::tcgetattr(pty.slave, &settings) != 0) throw fail("tcgetattr");
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    if (::tcsetattr(pty.slave, TCSANOW, &settings) != 0) throw fail("tcsetattr");
    return pty;
}

}  // namespace qxr::sim
