#pragma once
// A program of ours run as its own process for a test, its standard output on a pipe. Whatever
// happens to the test, the process does not outlive this object.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestPaths.h"

extern char** environ;

namespace qxr::test {

// Sends `signal` (0: none) to child `pid` and waits at most `limit` for it to end. Its exit status
// (128 + the signal that ended it), or -1 while it still runs. Once it has ended, `pid` becomes -1
// and `exitStatus` keeps the status, which later calls return.
inline int WaitForChild(pid_t& pid, int& exitStatus, int signal, std::chrono::milliseconds limit) {
    if (pid <= 0) return exitStatus;
    if (signal != 0) ::kill(pid, signal);
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0) break;
        if (std::chrono::steady_clock::now() >= until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = -1;
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitStatus;
}

// Starts `args` (args[0] is the program's path) with standard output and standard error in the
// files named, so a test can read what came so far while it runs. The child's pid, or -1.
inline pid_t SpawnWithOutputFiles(std::vector<std::string> args, const std::string& stdoutPath,
                                  const std::string& stderrPath) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

class ChildProcess {
public:
    // `args[0]` is the program's path. `stderrPath`, when given, receives its standard error.
    explicit ChildProcess(std::vector<std::string> args, const std::string& stderrPath = {}) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (!stderrPath.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_stdout = out[0];
    }
    ~ChildProcess() {
        if (Finish(SIGTERM, std::chrono::seconds(3)) < 0 && m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_stdout >= 0) ::close(m_stdout);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running() const { return m_pid > 0; }

    // Sends `signal` (0: none) and waits for the end; the exit status (128 + signal when killed by
    // one), the earlier status when it has ended already, or -1 when it did not end within `limit`.
    int Finish(int signal, std::chrono::milliseconds limit) { return WaitForChild(m_pid, m_exitStatus, signal, limit); }

    // One line of standard output, without its line feed; what came so far when `limit` passes.
    std::string ReadLine(std::chrono::milliseconds limit) {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            pollfd fd{m_stdout, POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0) continue;
            char c;
            if (::read(m_stdout, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

    // CPU time the process has used so far, in clock ticks.
    long CpuTicks() const {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int index = 3; index <= 15 && fields >> field; ++index)
            if (index >= 14) ticks += std::stol(field);
        return ticks;
    }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_exitStatus = -1;
};

// qxr-devsim with the given options, after it has printed its terminal and its config.ini line.
class DevSimProcess : public ChildProcess {
public:
    explicit DevSimProcess(const std::vector<std::string>& options) : ChildProcess(Args(options)) {
        if (!Running()) return;
        slavePath = ReadLine(std::chrono::seconds(5));
        configLine = ReadLine(std::chrono::seconds(1));
    }

    // SIGTERM: the simulator then writes its status file.
    int Stop(std::chrono::milliseconds limit) { return Finish(SIGTERM, limit); }

    std::string slavePath;   // first line: the terminal the program opens
    std::string configLine;  // second line: COM7=/dev/pts/N

private:
    static std::vector<std::string> Args(const std::vector<std::string>& options) {
        std::vector<std::string> args = {(BinDir() / "qxr-devsim").string()};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }
};

}  // namespace qxr::test
