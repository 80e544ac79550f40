#pragma once
// A faulty serial line between the program and the simulated product: a pseudo-terminal of its own
// for the program's port, the simulator's terminal on the other side, every byte paced at the rate
// the program has set and passed through a FaultyLine in each direction.
#include <csignal>
#include <cstdint>
#include <deque>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim/FaultyLine.h"

namespace qxr::sim {

struct LineRelayOptions {
    std::string devicePath;         // the simulator's terminal
    std::string portName = "COM9";  // the name in the printed config.ini line
    uint32_t lineRate = 0;          // 0: the program's rate; else this rate
    bool unpaced = false;           // every byte at once, as a port that ignores the rate
    uint64_t seed = 1;
    LineFaults toDevice;   // program -> product
    LineFaults toProgram;  // product -> program
    std::string statusPath;  // the faults applied, key=value lines, written at exit
    bool help = false;
};

// The data packet frames the program sent, read before the line touches them: how many, and how
// many of them carried a packet number sent before (its resends), so a run's resends can be told
// whatever became of the frames on the way.
class SentPackets {
  public:
    void Watch(char c);
    uint32_t DataFrames() const { return m_dataFrames; }
    uint32_t Resends() const { return m_resends; }

  private:
    std::string m_frame;  // from its "~"; empty outside a frame
    std::set<uint16_t> m_numbers;
    uint32_t m_dataFrames = 0;
    uint32_t m_resends = 0;
};

// The status file's text: the rate, the faults applied per direction, and what the program sent.
std::string LineStatusText(uint32_t rate, const LineFaultCounts& toDevice, const LineFaultCounts& toProgram,
                           const SentPackets& sent);

class RelayArgError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads the options after the program name; throws RelayArgError naming the option.
LineRelayOptions ParseLineRelayArgs(const std::vector<std::string>& args);
std::string LineRelayUsage();

class LineRelay {
  public:
    explicit LineRelay(LineRelayOptions options);
    ~LineRelay();
    LineRelay(const LineRelay&) = delete;
    LineRelay& operator=(const LineRelay&) = delete;

    // Creates the program's terminal and opens the simulator's; throws std::runtime_error.
    void Open();
    const std::string& SlavePath() const { return m_slavePath; }
    std::string ConfigLine() const { return m_options.portName + "=" + m_slavePath; }

    // Relays until *stop turns non-zero; the stop signals are let through only while waiting,
    // with `waitMask`. Writes the status file before returning.
    void Run(const volatile std::sig_atomic_t* stop, const sigset_t* waitMask);
    std::string StatusText() const;

  private:
    // One direction: bytes on their way, each with the time its last bit is through.
    struct Direction {
        Direction(LineFaults faults, uint64_t seed) : line(faults, seed) {}
        FaultyLine line;
        std::deque<std::pair<uint64_t, char>> onTheWay;
        uint64_t freeAtUs = 0;
    };

    uint64_t NowUs() const;
    uint32_t Rate();
    void Read(int fd, Direction& direction, uint64_t now);
    void WriteDue(int fd, Direction& direction, uint64_t now);

    LineRelayOptions m_options;
    int m_master = -1;
    int m_slave = -1;
    int m_device = -1;
    std::string m_slavePath;
    uint32_t m_rate = 0;
    Direction m_toDevice;
    Direction m_toProgram;
    SentPackets m_sent;
};

}  // namespace qxr::sim
