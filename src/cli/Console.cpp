/*
 * Implements the terminal queries and setup declared in Console.h twice, once with Win32 console
 * calls and once with POSIX terminal calls, chosen by _WIN32 at compile time. Each query answers
 * false or none when the stream is redirected instead of reporting an error. TerminalEchoOff
 * remembers the input mode in its constructor only when it actually turns echo off, and its
 * destructor restores that mode only if the change took effect.
 */
#include "cli/Console.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>  // CommandLineToArgvW
#else
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace qxr::cli {

#ifdef _WIN32

bool StderrTakesLiveLines() {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails on a redirected handle, so a file or pipe counts as no terminal without
    // further checks.
    if (err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode)) return false;  // a file or a pipe
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    // A console that refuses the mode makes SetConsoleMode return zero, so the caller falls back
    // to plain lines.
    return SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool StdoutIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::optional<size_t> StderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // Fails when standard error is redirected, giving none; srWindow's edges are inclusive, so
    // Left 0 and Right 119 give 120 columns.
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return std::nullopt;
    // The window's width, not the buffer's: the buffer is often far wider than what shows.
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

void PrepareStandardStreams() { SetConsoleOutputCP(CP_UTF8); }

TerminalEchoOff::TerminalEchoOff() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Returning here leaves m_changed false, so the destructor restores nothing when input is no
    // console or echo was already off.
    if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode) || !(mode & ENABLE_ECHO_INPUT)) return;
    m_saved = mode;
    // m_changed is true only if the new mode was really set, so a refused change is never undone
    // with m_saved.
    m_changed = SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

TerminalEchoOff::~TerminalEchoOff() {
    if (m_changed) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(m_saved));
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // Fallback is the narrow argv without the program's name; min(argc, 1) keeps an argc of 0 from
    // starting past the end.
    if (wide == nullptr) return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
    std::vector<std::string> args;
    for (int index = 1; index < count; ++index) {
        // With a length of -1 the count includes the terminating zero: "ab" needs 3 bytes; a
        // failed conversion gives 0.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[index], -1, nullptr, 0, nullptr, nullptr);
        // max(bytes, 1) keeps a usable buffer when the size query fails; the resize below then
        // leaves an empty argument.
        std::string arg(static_cast<size_t>(std::max(bytes, 1)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[index], -1, arg.data(), bytes, nullptr, nullptr);
        arg.resize(static_cast<size_t>(std::max(bytes - 1, 0)));  // without the terminating zero
        args.push_back(std::move(arg));
    }
    // The array from CommandLineToArgvW is freed with LocalFree, after every argument was copied.
    LocalFree(wide);
    return args;
}

#else

bool StderrTakesLiveLines() { return ::isatty(STDERR_FILENO) == 1; }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::optional<size_t> StderrColumns() {
    winsize size{};
    // A width of 0 means the size is unknown, and is treated like no terminal.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return static_cast<size_t>(size.ws_col);
}

// With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead of ending the process.
void PrepareStandardStreams() { ::signal(SIGPIPE, SIG_IGN); }

struct TerminalEchoOff::Saved {
    termios settings{};
};

TerminalEchoOff::TerminalEchoOff() {
    termios now{};
    // m_termios is allocated only past this check, so it exists whenever m_changed can become
    // true.
    if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &now) != 0 || !(now.c_lflag & ECHO)) return;
    m_termios = std::make_unique<Saved>(Saved{now});
    now.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    m_changed = ::tcsetattr(STDIN_FILENO, TCSANOW, &now) == 0;
}

TerminalEchoOff::~TerminalEchoOff() {
    // Restores the settings read before ECHO was cleared, including any other flags as they were
    // then.
    if (m_changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &m_termios->settings);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

#endif

}  // namespace qxr::cli
