/*
 * Runs a command line through /bin/sh -c with posix_spawn in a new process group, input from
 * /dev/null and output and error sharing one pipe. Run polls that pipe, and a pidfd where the
 * kernel has one, between non-blocking waitpid calls until the child ends or the deadline passes,
 * keeping the last 4096 bytes. At the deadline the whole group gets SIGKILL. RunShellCommand turns
 * any exception into CannotStart.
 */
#include "platform/ShellCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "platform/NativeFile.h"

// The program's environment, which ChildEnvironment copies entry by entry.
extern char** environ;

namespace qxr {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// sh's status for a command it could not find.
constexpr int kShellNotFoundStatus = 127;
// Without a descriptor for the child's end (kernels before 5.3), its end is looked for this often.
constexpr milliseconds kExitPollStep{20};

// Owns one file descriptor and closes it once, on Close or at destruction; -1 means none.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd;
};

// The program's environment with the request's variables put in.
std::vector<std::string> ChildEnvironment(const ShellCommandRequest& request) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const bool replaced =
            std::any_of(request.environment.begin(), request.environment.end(), [&](const auto& variable) {
                // Matches the whole name up to '=': a request variable PATH replaces "PATH=/bin"
                // but leaves "PATHEXT=x".
                return text.size() > variable.first.size() && text.starts_with(variable.first) &&
                       text[variable.first.size()] == '=';
            });
        if (!replaced) entries.emplace_back(text);
    }
    for (const auto& [name, value] : request.environment) entries.push_back(name + "=" + value);
    return entries;
}

// The spawn's settings, released on every way out.
struct SpawnSettings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSettings(int outputFd) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
        // A group of its own: a time-out kills what it started too, and Ctrl-C at the terminal
        // stays the station's. Signals as a fresh program has them: the station ignores SIGPIPE
        // and its threads may block some.
        posix_spawnattr_setflags(&attributes,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        // Group 0 makes the child leader of a new group whose id equals its pid, which is what
        // kill(-pid) at a time-out reaches.
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attributes, &all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
    }
    ~SpawnSettings() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
};

void KeepOutput(std::string& output, const char* bytes, size_t count) {
    output.append(bytes, count);
    // Drops the oldest bytes: with 4000 kept and 200 more arriving, the first 104 go, leaving
    // 4096.
    if (output.size() > kKeptShellOutputBytes) output.erase(0, output.size() - kKeptShellOutputBytes);
}

// Reads what the pipe holds now; closes it at its end.
void ReadAvailable(Descriptor& pipe, std::string& output) {
    char buffer[4096];
    while (pipe.Get() >= 0) {
        const ssize_t count = ::read(pipe.Get(), buffer, sizeof buffer);
        if (count > 0) {
            KeepOutput(output, buffer, static_cast<size_t>(count));
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            pipe.Close();
        } else if (errno == EAGAIN) {
            return;
        }
    }
}

int OpenExitDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    // pidfd_open gives a descriptor that turns readable when the child exits; -1 where the call is
    // absent, which makes the loop look every 20 ms instead.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

ShellCommandResult Ended(int status) {
    ShellCommandResult result;
    if (WIFSIGNALED(status)) {
        result.end = ShellCommandEnd::Signalled;
        result.code = WTERMSIG(status);
    } else {
        // Any exit status of 127 is reported as NotFound, whether the shell or the command itself
        // returned it.
        result.code = WEXITSTATUS(status);
        result.end =
            result.code == kShellNotFoundStatus ? ShellCommandEnd::NotFound : ShellCommandEnd::Exited;
    }
    return result;
}

ShellCommandResult Run(const ShellCommandRequest& request) {
    // A zero time limit puts the deadline at now, so the first pass of the loop kills a command
    // that has not already ended.
    const auto deadline = steady_clock::now() + request.timeLimit;
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the child; the dup2 file actions still hand it the write
    // end as its output and error.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {ShellCommandEnd::CannotStart, 0, {}, SystemErrorText(errno)};
    Descriptor readEnd(pipeFds[0]);
    Descriptor writeEnd(pipeFds[1]);

    std::vector<std::string> environment = ChildEnvironment(request);
    std::vector<char*> envp;
    // envp and argv point into these strings, which must stay alive until posix_spawn returns.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string shell = "sh", option = "-c", command = request.commandLine;
    char* argv[] = {shell.data(), option.data(), command.data(), nullptr};

    pid_t pid = 0;
    int spawned = 0;
    {
        SpawnSettings settings(writeEnd.Get());
        spawned = ::posix_spawn(&pid, "/bin/sh", &settings.actions, &settings.attributes, argv, envp.data());
    }
    // The parent drops its write end so the pipe reaches end of file once the child and all it
    // started have closed theirs.
    writeEnd.Close();
    if (spawned != 0) return {ShellCommandEnd::CannotStart, 0, {}, SystemErrorText(spawned)};
    ::fcntl(readEnd.Get(), F_SETFL, ::fcntl(readEnd.Get(), F_GETFL) | O_NONBLOCK);
    Descriptor exitFd(OpenExitDescriptor(pid));

    std::string output;
    int status = 0;
    for (;;) {
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid || (waited < 0 && errno != EINTR)) break;
        // Rounded up, so 0.4 ms left waits 1 ms rather than polling with 0 and spinning.
        const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds(0)) {
            ::kill(-pid, SIGKILL);
            // Reaps the shell after the group is killed, retrying on EINTR, so no zombie remains.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ReadAvailable(readEnd, output);
            return {ShellCommandEnd::TimedOut, 0, std::move(output), {}};
        }
        pollfd watched[2];
        nfds_t count = 0;
        if (readEnd.Get() >= 0) watched[count++] = {readEnd.Get(), POLLIN, 0};
        if (exitFd.Get() >= 0) watched[count++] = {exitFd.Get(), POLLIN, 0};
        // Without a pidfd an exit wakes nothing, so the wait is capped: with 500 ms left it waits
        // 20 ms and checks again.
        const milliseconds wait = exitFd.Get() >= 0 ? left : std::min(left, kExitPollStep);
        ::poll(watched, count, static_cast<int>(wait.count()));
        // Draining after every wake keeps the pipe from filling, which would stall the child on
        // its writes.
        ReadAvailable(readEnd, output);
    }
    // What it wrote just before its end; whatever it left running keeps the pipe no longer.
    ReadAvailable(readEnd, output);
    ShellCommandResult result = Ended(status);
    result.output = std::move(output);
    return result;
}

}  // namespace

ShellCommandResult RunShellCommand(const ShellCommandRequest& request) noexcept {
    // Any exception, such as a std::bad_alloc while copying the environment, comes back as
    // CannotStart with its message.
    try {
        return Run(request);
    } catch (const std::exception& error) {
        return {ShellCommandEnd::CannotStart, 0, {}, error.what()};
    } catch (...) {
        return {ShellCommandEnd::CannotStart, 0, {}, "unknown failure"};
    }
}

}  // namespace qxr
