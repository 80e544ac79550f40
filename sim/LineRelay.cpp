/*
 * Relays bytes between a pseudo-terminal that the program opens and the simulator's terminal, with
 * a fault model in each direction. ParseLineRelayArgs turns the command line into
 * LineRelayOptions. Open must run before Run. Run polls both sides, passes every byte read through
 * that direction's FaultyLine, and queues each resulting byte with the time its last bit would
 * leave a line at the current rate. WriteDue writes bytes once that time has passed. Before any
 * fault touches them, bytes from the program feed SentPackets, which counts data frames and
 * resends for the status file written at exit.
 */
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

#include "protocol/FrameCodec.h"
#include "sim/PseudoTerminal.h"
#include "sim/TerminalRate.h"

namespace qxr::sim {
namespace {

// Read repeats its read until the descriptor is empty, so this only limits how much one call
// takes.
constexpr size_t kReadChunkBytes = 4096;
constexpr uint64_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
// Gives the product-to-program direction a seed distinct from the other. With seed 1, toDevice
// gets 1 and toProgram gets this value plus 1, wrapping modulo 2^64.
constexpr uint64_t kSeedSpread = 0x9E3779B97F4A7C15ull;
// Upper bound in milliseconds for hold, split and stall-ms values, which is ten minutes.
constexpr uint64_t kMaxSilenceMs = 600000;

// The whole text must parse as a number in [0,1]. "0.5x" fails because strtod stops at the x, and
// "1.5" is out of range. The negated range test also rejects NaN.
double Rate(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(value >= 0 && value <= 1))
        throw RelayArgError(option + " must be a probability from 0 to 1, not \"" + text + "\"");
    return value;
}

// from_chars on an unsigned type rejects signs, spaces and overflow. Trailing characters and
// values above max throw, e.g. "921601" for --rate.
uint64_t Whole(const std::string& option, const std::string& text, uint64_t max) {
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value > max)
        throw RelayArgError(option + " must be a whole number from 0 to " + std::to_string(max) + ", not \"" +
                            text + "\"");
    return value;
}

// Makes the descriptor raw and picks the listed speed_t whose BaudOf equals baud. Any other rate,
// such as 0 or 4800, stays at B9600. If tcgetattr fails, the descriptor is left as it was, and the
// result of tcsetattr is not checked.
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

// One "prefix+key=value" line per counter, in this fixed order, e.g. "to_device_bytes=12".
std::string Counts(const std::string& prefix, const LineFaultCounts& c) {
    std::string text;
    for (const auto& [key, value] :
         {std::pair{"bytes", c.bytes}, {"frames", c.frames}, {"bit_flips", c.bitFlips}, {"dropped", c.dropped},
          {"doubled", c.doubled}, {"stray_bytes", c.strayBytes}, {"stalls", c.stalls},
          {"codes_changed", c.codesChanged}, {"frames_held", c.framesHeld}, {"frames_split", c.framesSplit},
          {"frames_damaged", c.framesDamaged}, {"frames_dropped", c.framesDropped},
          {"frames_doubled", c.framesDoubled}})
        text += prefix + key + "=" + std::to_string(value) + "\n";
    return text;
}

// These faults name frames by number, so each one needs an up- or down- direction.
bool IsFrameFault(const std::string& name) {
    return name == "hold" || name == "split" || name == "damage" || name == "drop-frame" || name == "double-frame";
}

// "N" or "N,N,...", frame numbers from 1.
std::vector<uint32_t> FrameNumbers(const std::string& option, const std::string& text, const std::string& form) {
    // Splits the text on commas. Each item must be a whole number from 1 that fits in 32 bits. An
    // empty item, as in "5,,7" or a trailing comma, throws. Repeated numbers are kept.
    std::vector<uint32_t> numbers;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint32_t number = 0;
        const auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), number);
        if (item.empty() || ec != std::errc() || ptr != item.data() + item.size() || number == 0)
            throw RelayArgError(option + " must be " + form + ", frames counted from 1, not \"" + text + "\"");
        numbers.push_back(number);
        if (comma == std::string::npos) return numbers;
        start = comma + 1;
    }
}

// --up-hold 3:6000, --down-damage 5,7, ...: one direction's faults aimed at frames by number.
void AddFrameFault(LineFaults& faults, const std::string& name, const std::string& option, const std::string& value) {
    // rfind takes the last colon as the MS separator. "3,4:6000" sets frames 3 and 4 to 6000 ms,
    // and naming a frame again overwrites its earlier milliseconds.
    if (name == "hold" || name == "split") {
        const size_t colon = value.rfind(':');
        if (colon == std::string::npos)
            throw RelayArgError(option + " must be N:MS (or N,N,...:MS), not \"" + value + "\"");
        const auto ms = static_cast<uint32_t>(Whole(option + " MS", value.substr(colon + 1), kMaxSilenceMs));
        for (uint32_t frame : FrameNumbers(option, value.substr(0, colon), "N:MS (or N,N,...:MS)"))
            (name == "hold" ? faults.holdMs : faults.splitMs)[frame] = ms;
        return;
    }
    // The remaining names come through IsFrameFault, so anything that is neither damage nor
    // drop-frame lands in the double-frame set. Repeated frames merge in the set.
    std::set<uint32_t>& frames = name == "damage"       ? faults.damageFrames
                                 : name == "drop-frame" ? faults.dropFrames
                                                        : faults.doubleFrames;
    for (uint32_t frame : FrameNumbers(option, value, "N or N,N,...")) frames.insert(frame);
}

}  // namespace

// Every option except --help/-h takes the next argument as its value, even one that starts with
// "--". A trailing option with no value throws.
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
            // "auto" and "off" both leave lineRate 0, so the rate follows the program's terminal.
            // "off" also turns pacing off, and "--rate 0" behaves like auto.
            options.unpaced = value == "off";
            options.lineRate = value == "auto" || value == "off" ? 0 : static_cast<uint32_t>(Whole(option, value, 921600));
        } else if (option == "--seed") {
            options.seed = Whole(option, value, UINT64_MAX);
        } else if (option == "--status") {
            options.statusPath = value;
        } else if (option == "--change-reply") {
            // N:CODE, the Nth frame from the product
            const size_t colon = value.find(':');
            // find takes the first colon. "4:9" changes the 4th frame from the product to code 9,
            // and codes above 255 throw.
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
            if (IsFrameFault(name)) {
                // A frame's number means something in one direction only.
                if (targets.size() != 1)
                    throw RelayArgError(option + " needs a direction: --up-" + name + " or --down-" + name);
                AddFrameFault(*targets.front(), name, option, value);
                continue;
            }
            // A rate or stall setting is stored in each target. An unknown name throws on the
            // first target before anything is stored.
            for (LineFaults* faults : targets) {
                if (name == "ber") faults->bitErrorRate = Rate(option, value);
                else if (name == "drop") faults->dropRate = Rate(option, value);
                else if (name == "double") faults->doubleRate = Rate(option, value);
                else if (name == "stray") faults->strayRate = Rate(option, value);
                else if (name == "stall") faults->stallRate = Rate(option, value);
                else if (name == "stall-ms") faults->stallMs = static_cast<uint32_t>(Whole(option, value, kMaxSilenceMs));
                else throw RelayArgError("unknown option " + option + " (see --help)");
            }
        }
    }
    // Only --help may leave out --device.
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
           "  --rate auto|BAUD|off pace at the program's rate (default) or at BAUD; off: every byte at once,\n"
           "                       as a port that ignores the rate\n"
           "  --seed N             the faults' random seed (default 1)\n"
           "  --status FILE        at exit, the faults applied per direction and the data packet frames\n"
           "                       the program sent (program_resends: those beyond one per packet number),\n"
           "                       as key=value lines\n"
           "\n"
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
           "\n"
           "Faults aimed at frames by their number in one direction, counted from 1 at each \"~\": from the\n"
           "product 1 is the first-link reply, 2 the second-link reply, 3... the replies to the data packets;\n"
           "to the product 1 is the first link, 2 the second link, 3... the data packet frames, resends\n"
           "included, then the finish. N may be a list (5,7); each option may be given again.\n"
           "  --up-hold N:MS       the frame waits MS milliseconds before its first byte goes, as a stalled\n"
           "                       line holds it; what is behind it waits too\n"
           "  --down-hold N:MS     the same for a frame to the product\n"
           "  --down-damage N      the frame arrives with one bit flipped in its first INFO character (on a\n"
           "                       frame without INFO, its CHKSUM's), so its CHKSUM fails\n"
           "  --down-drop-frame N  the frame is lost whole\n"
           "  --up-double-frame N  the frame arrives twice, the copy straight after it\n"
           "  --up-split N:MS      the frame arrives in two halves with MS milliseconds of silence between\n"
           "      each of these also the other way: --up-damage, --up-drop-frame, --down-double-frame,\n"
           "      --down-split\n";
}

// Relies on m_options being declared before both directions, so their initialisers read the
// moved-in options.
LineRelay::LineRelay(LineRelayOptions options)
    : m_options(std::move(options)),
      m_toDevice(m_options.toDevice, m_options.seed),
      m_toProgram(m_options.toProgram, m_options.seed * kSeedSpread + 1) {}

// Closes only the descriptors that were opened, since unopened ones stay at -1.
LineRelay::~LineRelay() {
    for (int fd : {m_device, m_slave, m_master})
        if (fd >= 0) ::close(fd);
}

// The terminal is created before the device is opened, so if opening the device throws, the
// destructor still closes the pty. The device starts at 9600 while m_rate stays 0, so the first
// Rate() call reapplies the real rate.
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

// Takes the fixed rate, or else the output speed of the program's terminal. The device is
// reconfigured only when that value changes. The returned value is at least 1 so the byte time in
// Read never divides by zero, e.g. when tcgetattr fails and the rate stays 0.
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

// Reads until read returns 0 or fails, e.g. with nothing left on a non-blocking descriptor. The
// rate is checked again for each chunk.
void LineRelay::Read(int fd, Direction& direction, uint64_t now) {
    char buffer[kReadChunkBytes];
    LineOutput out;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        // Rate() also sets the product's side to the program's rate, paced or not.
        const uint32_t rate = Rate();
        // Ten bits per byte: at 9600 a byte takes 1041 µs, and at 57600 it takes 173 µs after
        // integer division.
        const uint64_t byteUs = m_options.unpaced ? 0 : kBitsPerByte * 1000000u / rate;
        for (ssize_t i = 0; i < n; ++i) {
            // Only the program's bytes are watched, before the fault model can change them.
            if (&direction == &m_toDevice) m_sent.Watch(buffer[i]);
            out.Clear();
            direction.line.Pass(static_cast<uint8_t>(buffer[i]), out);
            for (const LineOutput::Piece& piece : out.pieces) {
                // A silence starts when the line would otherwise be free, so what follows waits too.
                if (piece.silenceMs > 0)
                    direction.freeAtUs = std::max(direction.freeAtUs, now) + piece.silenceMs * 1000ull;
                for (char c : piece.bytes) {
                    // Each byte is due one byte time after the previous one, or after now on an
                    // idle line. At 9600 on an idle line, two bytes fall due at now+1041 and
                    // now+2082.
                    direction.freeAtUs = std::max(direction.freeAtUs, now) + byteUs;
                    direction.onTheWay.emplace_back(direction.freeAtUs, c);
                }
            }
        }
    }
}

// Gathers every byte already due into one write. A failed write counts as zero bytes written.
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

// Each pass first writes what is due, then sleeps until the earliest queued byte or at most 50 ms.
// ppoll applies waitMask only for the wait, so a stop signal interrupts it. EINTR goes back to
// check *stop, and any other poll error ends the loop.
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
        // A byte already due gives a zero timeout, so ppoll returns at once.
        const uint64_t waitUs = wakeAt > now ? wakeAt - now : 0;
        const timespec timeout{static_cast<time_t>(waitUs / 1000000), static_cast<long>((waitUs % 1000000) * 1000)};
        const int ready = ::ppoll(fds, 2, &timeout, waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        now = NowUs();
        // The master is the program's side, so its bytes go toward the device, and the device's
        // bytes go toward the program.
        if (fds[0].revents & POLLIN) Read(m_master, m_toDevice, now);
        if (fds[1].revents & POLLIN) Read(m_device, m_toProgram, now);
        // The simulator went away: nothing more to relay.
        if (fds[1].revents & (POLLHUP | POLLERR)) break;
    }
    // No status is written without a path, and a file that cannot be opened is skipped without an
    // error.
    if (m_options.statusPath.empty()) return;
    const std::string text = StatusText();
    if (std::FILE* file = std::fopen(m_options.statusPath.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

std::string LineRelay::StatusText() const {
    return LineStatusText(m_rate, m_toDevice.line.Counts(), m_toProgram.line.Counts(), m_sent);
}

// A "~" starts a new frame even in the middle of one. Bytes outside a frame are ignored.
void SentPackets::Watch(char c) {
    if (c == kSoi) {
        m_frame.assign(1, c);
        return;
    }
    if (m_frame.empty()) return;
    // Longer than any frame the program sends: not a frame after all.
    if (m_frame.size() > FrameLength(kMaxSentLenid)) {
        m_frame.clear();
        return;
    }
    m_frame.push_back(c);
    if (c != kEoi) return;
    CommandFrame frame;
    DecodeFrame(frame, m_frame.data(), m_frame.size());
    m_frame.clear();
    constexpr size_t kNumberAt = 2;  // INFO: block count, then the packet number, low byte first
    // Packet number bytes sit at INFO[2] and INFO[3]. The check reads LENID as two units per INFO
    // byte, so it needs 8 for four INFO bytes. Frames of other commands, or shorter ones, are not
    // counted.
    if (frame.CID2 != cmd::kDataPacket || frame.LENID < static_cast<int16_t>(2 * (kNumberAt + 2))) return;
    ++m_dataFrames;
    // Low byte first: INFO[2]=0x05 and INFO[3]=0x01 give packet 0x0105, which is 261.
    const auto number = static_cast<uint16_t>(frame.INFO[kNumberAt] | (frame.INFO[kNumberAt + 1] << 8));
    // A number already seen counts as a resend. Packets 1,2,2,3 give 4 data frames and 1 resend.
    if (!m_numbers.insert(number).second) ++m_resends;
}

// line_rate comes first, then the to_device_ counters, the to_program_ counters, and finally the
// program's data frame and resend totals.
std::string LineStatusText(uint32_t rate, const LineFaultCounts& toDevice, const LineFaultCounts& toProgram,
                           const SentPackets& sent) {
    return "line_rate=" + std::to_string(rate) + "\n" + Counts("to_device_", toDevice) +
           Counts("to_program_", toProgram) + "program_data_frames=" + std::to_string(sent.DataFrames()) +
           "\nprogram_resends=" + std::to_string(sent.Resends()) + "\n";
}

}  // namespace qxr::sim
