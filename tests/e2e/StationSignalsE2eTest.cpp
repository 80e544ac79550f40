// No signal loses a unit's record: qxr-flash station on a pseudo-terminal of its own, as a line's
// terminal runs it, gets stop signals in bursts while a unit is being updated (a closed terminal
// sends two SIGHUPs, a service manager may send SIGTERM twice, an operator presses Ctrl-C twice).
// The program ends soon after, and the unit's record is on disk.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "FlashCliFixture.h"
#include "cli/CliCommand.h"
#include "record/UpdateRecord.h"

namespace qxr::test {
namespace {

// qxr-flash station with a pseudo-terminal as its controlling terminal and its three standard
// streams; what it writes there is kept for the test to read.
class StationOnTerminal {
  public:
    explicit StationOnTerminal(std::vector<std::string> args) {
        args.insert(args.begin(), {(BinDir() / "qxr-flash").string(), "station"});
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        winsize size{};
        size.ws_col = 160;
        size.ws_row = 40;
        m_pid = ::forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        m_reader = std::thread([this] { Read(); });
    }
    ~StationOnTerminal() {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_stop = true;
        if (m_reader.joinable()) m_reader.join();
        CloseTerminal();
    }
    StationOnTerminal(const StationOnTerminal&) = delete;
    StationOnTerminal& operator=(const StationOnTerminal&) = delete;

    bool Started() const { return m_pid > 0; }
    std::string Shown() {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
    bool AwaitShown(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Shown().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void Signal(int signal) const { ::kill(m_pid, signal); }
    // The terminal window closed: the kernel hangs the terminal up and signals its session.
    void CloseTerminal() {
        m_stop = true;
        if (m_reader.joinable()) m_reader.join();
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }
    // The exit status (128 + signal when one ended it), or -1 when it has not ended within `limit`.
    int Wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_ended = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

  private:
    void Read() {
        char buffer[4096];
        while (!m_stop) {
            pollfd fd{m_master, POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0) continue;
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got <= 0) break;
            std::lock_guard lock(m_mutex);
            m_shown.append(buffer, static_cast<size_t>(got));
        }
    }

    pid_t m_pid = -1;
    int m_master = -1;
    bool m_ended = false;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    std::mutex m_mutex;
    std::string m_shown;
};

struct SignalBurst {
    const char* name;
    std::vector<int> stops;  // sent back to back
    bool closeTerminal = false;  // the terminal is closed first
};

const SignalBurst kBursts[] = {
    {"the terminal closed: the kernel's SIGHUP and the shell's", {SIGHUP}, true},
    {"two SIGTERMs within a millisecond", {SIGTERM, SIGTERM}},
    {"two Ctrl-Cs", {SIGINT, SIGINT}},
    {"every stop signal, several times", {SIGINT, SIGTERM, SIGHUP, SIGINT, SIGTERM, SIGHUP, SIGINT}},
};

class StationSignalsTest : public FlashCommandTest {};

TEST_F(StationSignalsTest, EveryBurstOfStopSignalsEndsTheStationWithTheRunningUnitRecorded) {
    for (const SignalBurst& burst : kBursts) {
        SCOPED_TRACE(burst.name);
        products.clear();
        std::filesystem::remove(dir.Path() / "data" / "qxr-update" / "updates.log");
        // Replies held back, so the unit is still being updated when the signals come.
        ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {"--delay", "150"}}}));
        StationOnTerminal station({"--kind", "2", "--port", "COM7", "--station", "bench-3", "--operator", "li", image});
        ASSERT_TRUE(station.Started());
        ASSERT_TRUE(station.AwaitShown(" bytes", 20s)) << station.Shown();
        const auto sent = std::chrono::steady_clock::now();
        // A few milliseconds apart: two of a kind sent at once arrive as one.
        if (burst.closeTerminal) station.CloseTerminal();
        for (const int signal : burst.stops) {
            std::this_thread::sleep_for(3ms);
            station.Signal(signal);
        }
        const int status = station.Wait(10s);
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_EQ(status, cli::kExitCancelled) << station.Shown();
        EXPECT_LT(took, 2s) << "the station took that long to end";
        const UpdateLog log = Records();
        ASSERT_EQ(log.records.size(), 1u) << "the running unit's record: " << station.Shown();
        EXPECT_TRUE(log.records[0].cancelled);
        EXPECT_EQ(log.records[0].unit, 1);
        StopSimulators();
    }
}

}  // namespace
}  // namespace qxr::test
