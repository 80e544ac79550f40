#pragma once
// The terminal qxr-flash draws its live lines on, the same on Linux and Windows: whether standard
// error is one, how wide it is, and escape sequences switched on where the console needs asking.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qxr::cli {

// Standard error is a terminal that understands the live lines' escape sequences (cursor up, erase
// line). On Windows the console is asked to take them (virtual terminal processing); a console
// that refuses gets plain lines.
bool StderrTakesLiveLines();

// Standard output is a terminal (the closing table may then take the live lines' place).
bool StdoutIsTerminal();

// The columns of the terminal standard error shows in; none when it is no terminal.
std::optional<size_t> StderrColumns();

// Line-station software that stops reading must not end an update half-way: a closed pipe only
// fails the writes (Linux sends SIGPIPE otherwise; Windows has none). On Windows the console also
// shows our UTF-8 text as UTF-8, so file names outside ASCII read right.
void PrepareStandardStreams();

// While it lives, what is typed on a terminal at standard input is not echoed: a scanner's lines
// would otherwise land among the live lines and push them out of place (each scanned line is
// shown on its port's line instead). Lines still come whole. Nothing happens where standard input
// is no terminal; the terminal's own setting comes back when it ends.
class TerminalEchoOff {
  public:
    TerminalEchoOff();
    ~TerminalEchoOff();
    TerminalEchoOff(const TerminalEchoOff&) = delete;
    TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;

  private:
    bool m_changed = false;
    unsigned long m_saved = 0;  // Windows: the console's input mode
#ifndef _WIN32
    struct Saved;
    std::unique_ptr<Saved> m_termios;
#endif
};

// The program's arguments in UTF-8, the program's name left out. Windows hands main() the command
// line in the ANSI code page, where a file name in Chinese or Cyrillic becomes "??": there the wide
// command line is read instead.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace qxr::cli
