#pragma once
// A pseudo-terminal pair for the port tests: the port under test opens the slave side, the test
// plays the device on the master side.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace qxr::test {

class PseudoTerminal {
  public:
    PseudoTerminal() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
            fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK) != 0)
            throw std::runtime_error("no pseudo-terminal");
        m_slavePath = ptsname(m_master);
    }
    ~PseudoTerminal() { CloseMaster(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }

    // Writes what fits now; returns the number of bytes taken (the slave may be full).
    size_t SendSome(const std::string& bytes, size_t from = 0) {
        const ssize_t n = ::write(m_master, bytes.data() + from, bytes.size() - from);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }

    // Everything the slave side has sent so far.
    std::string ReadAvailable() {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }

    // The slave's terminal settings: termios calls on the master act on the slave.
    termios SlaveSettings() const {
        termios tio{};
        if (tcgetattr(m_master, &tio) != 0) throw std::runtime_error("tcgetattr failed");
        return tio;
    }

    void CloseMaster() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }

  private:
    int m_master = -1;
    std::string m_slavePath;
};

}  // namespace qxr::test
