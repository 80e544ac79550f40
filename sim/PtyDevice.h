#pragma once
// The simulator on a pseudo-terminal, so the real program opens it like a serial port. The slave side
// stays open here as well: the program closing and reopening its port never hangs up the line, and the
// rate the program sets is read back from the slave's settings.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "sim/DeviceSimulator.h"

namespace qxr::sim {

// Pace at whatever rate the program has set on its port.
constexpr uint32_t kAutoLineRate = UINT32_MAX;

struct PtyOptions {
    std::string portName = "COM7";  // the name in the printed config.ini line
    // 0: no pacing; a baud rate; kAutoLineRate (the default): the program's rate, as a product
    // behind a UART answers no sooner than the bytes can cross the line.
    uint32_t lineRate = kAutoLineRate;
    bool exitAfterFinish = false;   // stop once the run has finished and ended
    std::string logPath;            // one line per frame received or sent
    std::string statusPath;         // counters at exit, key=value lines
};

// The options above are read on every system (the command line's parser); the device itself needs a
// POSIX pseudo-terminal.
#ifndef _WIN32
class PtyDevice {
  public:
    // Quiet time after which held bytes are settled (see DeviceSimulator::LineIdle).
    static constexpr uint32_t kLineIdleMs = 50;
    // With exitAfterFinish: how long the end command is awaited after the finish acknowledgement.
    static constexpr uint32_t kEndWaitMs = 2000;

    PtyDevice(DeviceSimulator& simulator, PtyOptions options);
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // Creates the pseudo-terminal pair and the log; throws std::runtime_error with the reason.
    void Open();
    const std::string& SlavePath() const { return m_slavePath; }
    // The [devices] line that points the program's port name at the slave, e.g. "COM7=/dev/pts/4".
    std::string ConfigLine() const { return m_options.portName + "=" + m_slavePath; }

    // Serves the line until *stop becomes non-zero (set by a signal handler) or, with exitAfterFinish,
    // the run is over. Signals that set *stop must be blocked by the caller; they are let through only
    // while waiting, with `waitMask`. Writes the status file before returning.
    void Run(const volatile std::sig_atomic_t* stop, const sigset_t* waitMask);

    // The status file's text: the simulator's counters plus the port's own.
    std::string StatusText() const;

  private:
    struct Pending {
        uint64_t readyAtMs = 0;
        uint32_t gapMs = 0;
        std::string bytes;
    };
    struct Arrival {
        uint64_t atMs = 0;
        std::string bytes;
    };

    uint64_t NowMs() const;
    uint32_t PaceBaud() const;
    void PollLineRate();
    void ReadWatch();
    void ReadMaster(uint64_t now);
    void FeedDue(uint64_t now);
    void Queue(std::vector<ReplyBurst> bursts, uint64_t now);
    // Held input waits for the line to go quiet.
    bool IdleDue() const;
    // When the head burst leaves: its line time after its start, so the program sees it arrive whole
    // at the moment its last byte would have.
    uint64_t HeadWriteAt() const;
    void WriteDue(uint64_t now);
    bool RunOver(uint64_t now) const;
    void WriteStatus() const;
    void Log(const std::string& line) const;

    DeviceSimulator& m_sim;
    PtyOptions m_options;
    int m_master = -1;
    int m_slave = -1;
    int m_watch = -1;
    std::string m_slavePath;
    std::FILE* m_log = nullptr;
    uint64_t m_startMs = 0;
    uint32_t m_programBaud = 0;
    uint32_t m_portOpens = 0;
    uint32_t m_bytesIn = 0;
    uint32_t m_bytesOut = 0;
    // Input on its way over the line (paced) and the time the last of it is through.
    std::deque<Arrival> m_arrivals;
    uint64_t m_inputFreeAtMs = 0;
    uint64_t m_lastFeedMs = 0;
    bool m_idleSettled = false;
    // Replies waiting for the line, in the order they go out.
    std::deque<Pending> m_pending;
    uint64_t m_outputFreeAtMs = 0;
    std::string m_unwritten;  // the rest of a burst the pty would not take at once
    uint64_t m_finishAckedAtMs = 0;
};

#endif  // _WIN32

}  // namespace qxr::sim
