/*
 * Serves a DeviceSimulator over the master side of a pseudo-terminal, with the slave also kept
 * open here. Input flows from ReadMaster into m_arrivals, each chunk timed to the moment its last
 * byte would be through the line, and FeedDue hands due chunks to the simulator. Replies flow from
 * Queue into m_pending, ordered by due time, and WriteDue puts them on the master, with
 * m_unwritten holding whatever a full pty refused. Run ties these together and sleeps in ppoll
 * until the next due time, input, or an inotify open event on the slave; Open must come first.
 */
#include "sim/PtyDevice.h"
#include "sim/PseudoTerminal.h"
#include "sim/TerminalRate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace qxr::sim {
namespace {

constexpr size_t kReadChunkBytes = 4096;

}  // namespace

// termios speeds are symbolic constants rather than numbers, so each one is mapped case by case.
// B0 and any constant not listed give 0.
uint32_t BaudOf(speed_t speed) {
    switch (speed) {
        case B0:
            return 0;
        case B50:
            return 50;
        case B75:
            return 75;
        case B110:
            return 110;
        case B134:
            return 134;
        case B150:
            return 150;
        case B200:
            return 200;
        case B300:
            return 300;
        case B600:
            return 600;
        case B1200:
            return 1200;
        case B1800:
            return 1800;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        case B460800:
            return 460800;
        case B921600:
            return 921600;
        default:
            return 0;
    }
}

// Only stores the simulator reference, which must outlive this device, and the options; nothing is
// opened until Open.
PtyDevice::PtyDevice(DeviceSimulator& simulator, PtyOptions options)
    : m_sim(simulator), m_options(std::move(options)) {}

// Every handle starts at -1 or null, so a device whose Open threw partway, or never ran, releases
// only what it got.
PtyDevice::~PtyDevice() {
    if (m_watch >= 0) ::close(m_watch);
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
    if (m_log != nullptr) std::fclose(m_log);
}

void PtyDevice::Open() {
    // Taken before anything is logged, so log times count from Open.
    m_startMs = NowMs();
    // The simulator reads the same monotonic milliseconds this loop schedules with, so its reply
    // delays and the pacing share one clock.
    m_sim.SetClock([this] { return NowMs(); });
    if (!m_options.logPath.empty()) {
        m_log = std::fopen(m_options.logPath.c_str(), "w");
        if (m_log == nullptr) throw SystemError("cannot open log file " + m_options.logPath);
        m_sim.SetLogSink([this](const std::string& line) { Log(line); });
    }
    const PseudoTerminal pty = OpenPseudoTerminal();
    m_master = pty.master;
    m_slave = pty.slave;
    m_slavePath = pty.slavePath;
    // Reads back the 9600 baud the slave was just set to: BaudOf gives 9600, which differs from
    // the initial 0, so the simulator is told the rate before any byte arrives.
    PollLineRate();
    // Opening the slave is how the program starts its port; the self-link waits for it. Without
    // inotify the device simply never sees an opening.
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // If the watch cannot be added, the inotify descriptor is dropped as well, so Run polls the
    // master alone.
    if (m_watch >= 0 && ::inotify_add_watch(m_watch, m_slavePath.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        ::close(m_watch);
        m_watch = -1;
    }
    Log("pty " + m_slavePath + (m_watch < 0 ? " (no open notification)" : ""));
}

// Monotonic, so wall-clock changes never move due times; 12 s and 345,678,901 ns give 12345 ms.
uint64_t PtyDevice::NowMs() const {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// With the automatic setting this is the rate last read from the slave; otherwise it is the fixed
// option, including 0.
uint32_t PtyDevice::PaceBaud() const {
    if (m_options.lineRate == kAutoLineRate) return m_programBaud;
    return m_options.lineRate;
}

// A failed tcgetattr keeps the old rate. Only a change reaches the simulator and the log.
void PtyDevice::PollLineRate() {
    termios settings{};
    if (::tcgetattr(m_slave, &settings) != 0) return;
    const uint32_t baud = BaudOf(::cfgetospeed(&settings));
    if (baud == m_programBaud) return;
    m_programBaud = baud;
    m_sim.SetLineRate(baud);
    Log("line rate " + std::to_string(baud));
}

// Drains every queued event until the non-blocking read returns nothing. Each record is a header
// followed by len bytes of name, so the offset steps over both. The device's own open of the slave
// came before the watch, so only the program's opens are counted.
void PtyDevice::ReadWatch() {
    if (m_watch < 0) return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_watch, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->mask & IN_OPEN) {
                ++m_portOpens;
                Log("port opened by the program");
                Queue(m_sim.PortOpened(), NowMs());
            }
            if (event->mask & IN_CLOSE) Log("port closed by the program");
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void PtyDevice::ReadMaster(uint64_t now) {
    PollLineRate();  // the program sets its rate just before it writes
    char buffer[kReadChunkBytes];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) return;  // EAGAIN: drained; EIO cannot happen while the slave is held open here
        m_bytesIn += static_cast<uint32_t>(n);
        // Paced, the last byte of what the program wrote is through only after its line time.
        const uint64_t start = std::max(now, m_inputFreeAtMs);
        const uint64_t through = start + LineTimeMs(static_cast<size_t>(n), PaceBaud());
        m_inputFreeAtMs = through;
        m_arrivals.push_back({through, std::string(buffer, static_cast<size_t>(n))});
    }
}

// Arrivals are fed in order once their time has passed, and each feed reopens the idle settle.
// When none are left and the simulator still holds bytes, LineIdle runs kLineIdleMs after the last
// feed; fed at 2000 ms, it runs at 2050 or later.
void PtyDevice::FeedDue(uint64_t now) {
    while (!m_arrivals.empty() && m_arrivals.front().atMs <= now) {
        Arrival arrival = std::move(m_arrivals.front());
        m_arrivals.pop_front();
        m_lastFeedMs = now;
        m_idleSettled = false;
        Queue(m_sim.Feed(arrival.bytes), now);
    }
    if (IdleDue() && now >= m_lastFeedMs + kLineIdleMs) {
        // Settled once per quiet spell: an unfinished frame stays held without waking the loop again.
        m_idleSettled = true;
        Queue(m_sim.LineIdle(), now);
    }
    // The first pass that finds finish info records its time, which starts RunOver's end wait; 0
    // means not seen yet.
    if (m_finishAckedAtMs == 0 && m_sim.FinishInfo()) m_finishAckedAtMs = now;
}

// Each burst is due its delay after now. upper_bound puts it after any burst with the same due
// time, so two bursts both due at 500 leave in the order they were made.
void PtyDevice::Queue(std::vector<ReplyBurst> bursts, uint64_t now) {
    for (ReplyBurst& burst : bursts) {
        Pending pending{now + burst.delayMs, burst.gapMs, std::move(burst.bytes)};
        // Keeps creation order among bursts due at the same time (a split reply stays together).
        auto at = std::upper_bound(m_pending.begin(), m_pending.end(), pending.readyAtMs,
                                   [](uint64_t ready, const Pending& p) { return ready < p.readyAtMs; });
        m_pending.insert(at, std::move(pending));
    }
}

// False while input is still arriving, once this quiet spell has been settled, or when the
// simulator holds nothing.
bool PtyDevice::IdleDue() const { return m_arrivals.empty() && !m_idleSettled && m_sim.HasPendingInput(); }

// Needs a non-empty m_pending. The start is the later of the ready time and the previous burst's
// end plus this burst's gap: ready at 1000 with the last burst out at 1200 and a gap of 10 gives
// 1210, then the burst's line time is added.
uint64_t PtyDevice::HeadWriteAt() const {
    const Pending& head = m_pending.front();
    const uint64_t start = std::max(head.readyAtMs, m_outputFreeAtMs + head.gapMs);
    return start + LineTimeMs(head.bytes.size(), PaceBaud());
}

// A leftover from an earlier burst goes first, and while any of it remains nothing newer is
// written, so bursts never interleave. m_outputFreeAtMs advances to each burst's scheduled moment,
// not to now, so a late loop pass does not push later bursts back.
void PtyDevice::WriteDue(uint64_t now) {
    if (!m_unwritten.empty()) {
        const ssize_t n = ::write(m_master, m_unwritten.data(), m_unwritten.size());
        if (n > 0) m_unwritten.erase(0, static_cast<size_t>(n));
        if (!m_unwritten.empty()) return;
    }
    while (!m_pending.empty() && HeadWriteAt() <= now) {
        const uint64_t writeAt = HeadWriteAt();
        std::string bytes = std::move(m_pending.front().bytes);
        m_pending.pop_front();
        m_outputFreeAtMs = writeAt;
        // One write per burst, as the device puts it on the line in one go.
        const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        // A failed write (-1, as when the pty is full) counts as nothing written, so the whole
        // burst waits in m_unwritten.
        const size_t written = n > 0 ? static_cast<size_t>(n) : 0;
        m_bytesOut += static_cast<uint32_t>(written);
        Log("WRITE " + std::to_string(bytes.size()) + " bytes " + PrintableBytes(bytes, 40));
        if (written < bytes.size()) {
            m_unwritten = bytes.substr(written);
            Log("   pty full: " + std::to_string(m_unwritten.size()) + " bytes wait");
            return;
        }
    }
}

// Only with exitAfterFinish, after the finish, and once every reply has left. The run is then over
// at the end command or kEndWaitMs later: with the acknowledgement at 5000 ms, it is over by 7000.
bool PtyDevice::RunOver(uint64_t now) const {
    if (!m_options.exitAfterFinish || m_finishAckedAtMs == 0) return false;
    if (!m_pending.empty() || !m_unwritten.empty()) return false;
    return m_sim.Counters().endSeen > 0 || now >= m_finishAckedAtMs + kEndWaitMs;
}

// Stop signals stay blocked except inside ppoll, which installs waitMask. A signal that comes
// between the flag check and the wait therefore interrupts the wait with EINTR, and the loop then
// sees the flag.
void PtyDevice::Run(const volatile std::sig_atomic_t* stop, const sigset_t* waitMask) {
    while (*stop == 0) {
        uint64_t now = NowMs();
        PollLineRate();
        FeedDue(now);
        WriteDue(now);
        if (RunOver(now)) break;

        // Sleep until the next thing falls due or the line or the slave's openings wake us.
        uint64_t wakeAt = UINT64_MAX;
        if (!m_arrivals.empty()) wakeAt = std::min(wakeAt, m_arrivals.front().atMs);
        if (IdleDue()) wakeAt = std::min(wakeAt, m_lastFeedMs + kLineIdleMs);
        // While a partial write waits, POLLOUT on the master wakes the loop instead of a time.
        if (m_unwritten.empty() && !m_pending.empty()) wakeAt = std::min(wakeAt, HeadWriteAt());
        if (m_options.exitAfterFinish && m_finishAckedAtMs != 0)
            wakeAt = std::min(wakeAt, m_finishAckedAtMs + kEndWaitMs);

        pollfd fds[2] = {{m_master, static_cast<short>(POLLIN | (m_unwritten.empty() ? 0 : POLLOUT)), 0},
                         {m_watch, POLLIN, 0}};
        const nfds_t count = m_watch >= 0 ? 2 : 1;
        // A due time already past gives a zero timeout, so ppoll only checks. 1250 ms becomes 1 s
        // and 250,000,000 ns.
        const uint64_t waitMs = wakeAt > now ? wakeAt - now : 0;
        const timespec timeout{static_cast<time_t>(waitMs / 1000),
                               static_cast<long>((waitMs % 1000) * 1000000)};
        const int ready = ::ppoll(fds, count, wakeAt == UINT64_MAX ? nullptr : &timeout, waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            Log(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        // Read again after the wait, so what was just read is paced from when it actually came.
        now = NowMs();
        if (count > 1 && (fds[1].revents & POLLIN)) ReadWatch();
        if (fds[0].revents & POLLIN) ReadMaster(now);
    }
    // What the program wrote before the stop is on the line already: it reaches the product.
    ReadMaster(NowMs());
    for (Arrival& arrival : m_arrivals) m_sim.Feed(arrival.bytes);
    m_arrivals.clear();
    Log("stopping");
    WriteStatus();
}

std::string PtyDevice::StatusText() const {
    return m_sim.StatusText() + "port_opens=" + std::to_string(m_portOpens) +
           "\nline_rate=" + std::to_string(m_programBaud) + "\nbytes_in=" + std::to_string(m_bytesIn) +
           "\nbytes_out=" + std::to_string(m_bytesOut) + "\n";
}

// The text goes to a .part file, which is renamed over the status path only after both the write
// and the close succeed, so the status path never holds a partial file. On any failure the reason
// goes to stderr and the part file is removed.
void PtyDevice::WriteStatus() const {
    if (m_options.statusPath.empty()) return;
    const std::string part = m_options.statusPath + ".part";
    const std::string text = StatusText();
    std::FILE* file = std::fopen(part.c_str(), "w");
    bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file != nullptr && std::fclose(file) != 0) ok = false;
    if (ok && std::rename(part.c_str(), m_options.statusPath.c_str()) == 0) return;
    std::fprintf(stderr, "qxr-devsim: cannot write status file %s: %s\n", m_options.statusPath.c_str(),
                 std::strerror(errno));
    std::remove(part.c_str());
}

// Stamped with seconds and milliseconds since Open, so 3004 ms prints as "     3.004". The flush
// after each line keeps the log complete if the process is killed.
void PtyDevice::Log(const std::string& line) const {
    if (m_log == nullptr) return;
    const uint64_t ms = NowMs() - m_startMs;
    std::fprintf(m_log, "%6llu.%03llu %s\n", static_cast<unsigned long long>(ms / 1000),
                 static_cast<unsigned long long>(ms % 1000), line.c_str());
    std::fflush(m_log);
}

}  // namespace qxr::sim
