// A station reading a scanner from its terminal: the terminal stops echoing while the station runs
// and echoes again after.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/Console.h"

namespace qxr::cli {
namespace {

// Standard input put on `fd` for the fixture's life, then given back.
class StandardInputOn {
  public:
    explicit StandardInputOn(int fd) : m_saved(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
    ~StandardInputOn() {
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
    }

  private:
    int m_saved;
};

bool Echoes(int fd) {
    termios settings{};
    return ::tcgetattr(fd, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

TEST(TerminalEchoOff, ATerminalStopsEchoingWhileItLivesAndEchoesAgainAfter) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_TRUE(Echoes(slave)) << "a new terminal echoes";
    {
        StandardInputOn input(slave);
        {
            TerminalEchoOff echoOff;
            EXPECT_FALSE(Echoes(slave));
            termios settings{};
            ASSERT_EQ(::tcgetattr(slave, &settings), 0);
            EXPECT_NE(settings.c_lflag & ICANON, 0u) << "lines still come whole";
        }
        EXPECT_TRUE(Echoes(slave));
    }
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace qxr::cli
