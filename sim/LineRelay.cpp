#include "sim/LineRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sim/PseudoTerminal.h"
#include "sim/TerminalRate.h"

namespace qxr::sim {
namespace {

constexpr size_t kReadChunkBytes = 4096;
constexpr uint64_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr uint64_t kSeedSpread = 0x9E3779B97F4A7C15ull;

double Rate(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(value >= 0 && value <= 1))
        throw RelayArgError(option + " must be a probability from 0 to 1, not \"" + text + "\"");
    return value;
}

uint64_t Whole(const std::string& option, const std::string& text, uint64_t max) {
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value > max)
        throw RelayArgError(option + " must be a whole number from 0 to " + std::to_string(max) + ", not \"" +
                            text + "\"");
    return value;
}

void SetRaw(int fd, uint32_t baud) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return;
    ::cfmakeraw(&settings);
    speed_t speed = B9600;
    for (speed_t candidate : {B9600, B19200, B38400, B57600, B115200, B230400})
        if (BaudOf(candidate) == baud) speed = candidate;
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    ::tcsetattr(fd, TCSANOW, &settings);
}

std::string Counts(const std::string& prefix, const LineFaultCounts& c) {
    std::string text;
    for (const auto& [key, value] :
         {std::pair{"bytes", c.bytes}, {"frames", c.frames}, {"bit_flips", c.bitFlips}, {"dropped", c.dropped},
          {"doubled", c.doubled}, {"stray_bytes", c.strayBytes}, {"stalls", c.stalls},
          {"codes_changed", c.codesChanged}})
        text += prefix + key + "=" + std::to_string(value) + "\n";
    return text;
}

}  // namespace

LineRelayOptions ParseLineRelayArgs(const std::vector<std::string>& args) {
    LineRelayOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (i + 1 >= args.size()) throw RelayArgError(option + " needs a value (see --help)");
        const std::string& value = args[++i];
        if (option == "--device") {
            options.devicePath = value;
        } else if (option == "--port-name") {
            options.portName = value;
        } else if (option == "--rate") {
            options.lineRate = value == "auto" ? 0 : static_cast<uint32_t>(Whole(option, value, 921600));
        } else if (option == "--seed") {
            options.seed = Whole(option, value, UINT64_MAX);
        } else if (option == "--status") {
            options.statusPath = value;
        } else if (option == "--change-reply") {
            // N:CODE, the Nth frame from the product
            const size_t colon = value.find(':');
            if (colon == std::string::npos) throw RelayArgError("--change-reply must be N:CODE, not \"" + value + "\"");
            options.toProgram.changeFrame = static_cast<uint32_t>(Whole(option, value.substr(0, colon), UINT32_MAX));
            options.toProgram.changeCode = static_cast<uint8_t>(Whole(option, value.substr(colon + 1), 255));
        } else {
            // --ber R, --drop R, ... for both directions; --up-... towards the program only,
            // --down-... towards the product only.
            std::string name = option.rfind("--", 0) == 0 ? option.substr(2) : option;
            std::vector<LineFaults*> targets = {&options.toDevice, &options.toProgram};
            if (name.rfind("up-", 0) == 0) {
                targets = {&options.toProgram};
                name = name.substr(3);
            } else if (name.rfind("down-", 0) == 0) {
                targets = {&options.toDevice};
                name = name.substr(5);
            }
            for (LineFaults* faults : targets) {
                if (name == "ber") faults->bitErrorRate = Rate(option, value);
                else if (name == "drop") faults->dropRate = Rate(option, value);
                else if (name == "double") faults->doubleRate = Rate(option, value);
                else if (name == "stray") faults->strayRate = Rate(option, value);
                else if (name == "stall") faults->stallRate = Rate(option, value);
                else if (name == "stall-ms") faults->stallMs = static_cast<uint32_t>(Whole(option, value, 600000));
                else throw RelayArgError("unknown option " + option + " (see --help)");
            }
        }
    }
    if (!options.help && options.devicePath.empty())
        throw RelayArgError("--device is needed: the simulator's terminal (its first line)");
    return options;
}

std::string LineRelayUsage() {
    return "usage: qxr-linerelay --device PATH [OPTIONS]\n"
           "A faulty serial line between the program and qxr-devsim. Prints the terminal the program\n"
           "opens and a config.ini [devices] line for it; paces every byte at the program's rate.\n"
           "\n"
           "  --device PATH        the simulator's terminal (the first line qxr-devsim prints)\n"
           "  --port-name COMn     the name in the printed [devices] line (default COM9)\n"
           "  --rate auto|BAUD     pace at the program's rate (default) or at BAUD\n"
           "  --seed N             the faults' random seed (default 1)\n"
           "  --ber R              each bit flips with probability R\n"
           "  --drop R             each byte is lost with probability R\n"
           "  --double R           each byte arrives twice with probability R\n"
           "  --stray R            1 to 3 stray bytes after a frame's carriage return, with probability R\n"
           "  --stall R            the line stalls after a frame, with probability R ...\n"
           "  --stall-ms MS        ... for MS milliseconds (default 6000)\n"
           "      each of these for both directions; --up-... (product to program) or --down-...\n"
           "      (program to product) for one, e.g. --up-stray 0.5\n"
           "  --change-reply N:CODE  the Nth frame from the product gets reply code CODE, its CHKSUM\n"
           "                       left as it was\n"
           "  --status FILE        at exit, the faults applied per direction as key=value lines\n";
}

LineRelay::LineRelay(LineRelayOptions options)
    : m_options(std::move(options)),
      m_toDevice(m_options.toDevice, m_options.seed),
      m_toProgram(m_options.toProgram, m_options.seed * kSeedSpread + 1) {}

LineRelay::~LineRelay() {
    for (int fd : {m_device, m_slave, m_master})
        if (fd >= 0) ::close(fd);
}

void LineRelay::Open() {
    const PseudoTerminal pty = OpenPseudoTerminal();
    m_master = pty.master;
    m_slave = pty.slave;
    m_slavePath = pty.slavePath;
    m_device = ::open(m_options.devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_device < 0) throw SystemError("cannot open " + m_options.devicePath);
    SetRaw(m_device, 9600);
}

uint64_t LineRelay::NowUs() const {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint32_t LineRelay::Rate() {
    uint32_t rate = m_options.lineRate;
    if (rate == 0) {
        termios settings{};
        if (::tcgetattr(m_slave, &settings) == 0) rate = BaudOf(::cfgetospeed(&settings));
    }
    if (rate != m_rate) {
        m_rate = rate;
        // The product's side runs at the same rate, so a simulator that listens per rate hears it.
        SetRaw(m_device, rate);
    }
    return std::max<uint32_t>(m_rate, 1);
}

void LineRelay::Read(int fd, Direction& direction, uint64_t now) {
    char buffer[kReadChunkBytes];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        const uint64_t byteUs = kBitsPerByte * 1000000u / Rate();
        std::string out;
        for (ssize_t i = 0; i < n; ++i) {
            out.clear();
            const uint32_t stallMs = direction.line.Pass(static_cast<uint8_t>(buffer[i]), out);
            for (char c : out) {
                direction.freeAtUs = std::max(direction.freeAtUs, now) + byteUs;
                direction.onTheWay.emplace_back(direction.freeAtUs, c);
            }
            if (stallMs > 0) direction.freeAtUs = std::max(direction.freeAtUs, now) + stallMs * 1000ull;
        }
    }
}

void LineRelay::WriteDue(int fd, Direction& direction, uint64_t now) {
    std::string due;
    while (!direction.onTheWay.empty() && direction.onTheWay.front().first <= now) {
        due.push_back(direction.onTheWay.front().second);
        direction.onTheWay.pop_front();
    }
    if (due.empty()) return;
    const ssize_t n = ::write(fd, due.data(), due.size());
    const size_t written = n > 0 ? static_cast<size_t>(n) : 0;
    // What the terminal would not take goes again first, at once.
    for (size_t i = due.size(); i > written; --i) direction.onTheWay.emplace_front(now, due[i - 1]);
}

void LineRelay::Run(const volatile std::sig_atomic_t* stop, const sigset_t* waitMask) {
    while (*stop == 0) {
        uint64_t now = NowUs();
        Rate();
        WriteDue(m_device, m_toDevice, now);
        WriteDue(m_master, m_toProgram, now);

        uint64_t wakeAt = UINT64_MAX;
        for (const Direction* d : {&m_toDevice, &m_toProgram})
            if (!d->onTheWay.empty()) wakeAt = std::min(wakeAt, d->onTheWay.front().first);
        // The program's rate is read from its terminal; a change without traffic needs no hurry.
        constexpr uint64_t kRatePollUs = 50000;
        wakeAt = std::min(wakeAt, now + kRatePollUs);
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_device, POLLIN, 0}};
        const uint64_t waitUs = wakeAt > now ? wakeAt - now : 0;
        const timespec timeout{static_cast<time_t>(waitUs / 1000000), static_cast<long>((waitUs % 1000000) * 1000)};
        const int ready = ::ppoll(fds, 2, &timeout, waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        now = NowUs();
        if (fds[0].revents & POLLIN) Read(m_master, m_toDevice, now);
        if (fds[1].revents & POLLIN) Read(m_device, m_toProgram, now);
        // The simulator went away: nothing more to relay.
        if (fds[1].revents & (POLLHUP | POLLERR)) break;
    }
    if (m_options.statusPath.empty()) return;
    const std::string text = StatusText();
    if (std::FILE* file = std::fopen(m_options.statusPath.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

std::string LineRelay::StatusText() const {
    return "line_rate=" + std::to_string(m_rate) + "\n" + Counts("to_device_", m_toDevice.line.Counts()) +
           Counts("to_program_", m_toProgram.line.Counts());
}

}  // namespace qxr::sim
