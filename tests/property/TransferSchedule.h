#pragma once
// One update's world as a value: the image, the product kind (its rate), the product's behaviour
// and the line's events in each direction. Every field is an option of the real programs
// (qxr-linerelay, qxr-devsim, qxr-flash flash), so a schedule prints as the command lines that
// replay it; the generator draws them so that shrinking removes events and lowers rates to 0.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <rapidcheck.h>

#include "update/PacketFileCheck.h"
#include "sim/DeviceSimulator.h"
#include "sim/FaultyLinePort.h"
#include "update/PortEngine.h"

namespace qxr::simulation {

// A fault aimed at one frame of one direction, by its number there (counted from 1 at each "~").
struct AimedFault {
    enum class Kind { Hold, Split, Damage, DropFrame, DoubleFrame, ChangeReply };
    Kind kind = Kind::Hold;
    bool up = true;       // product -> program; false: program -> product
    uint32_t frame = 1;
    uint32_t value = 0;   // Hold, Split: milliseconds; ChangeReply: the new reply code
};

// The random faults of one direction.
struct LineRates {
    double ber = 0;
    double drop = 0;
    double doubled = 0;
    double stray = 0;
    double stall = 0;
    uint32_t stallMs = 6000;
};

// The product refuses data packet `packet` with reply `code`.
struct Refusal {
    uint8_t code = 4;
    uint16_t packet = 1;
};

struct Schedule {
    int kind = 2;               // qxr-flash --kind: the product table gives the rate
    bool innerChannel = false;  // kind 5 only: --channel inner (57600) instead of the wifi rate
    int packets = 1;            // 1 to 9
    int lastPacketBytes = 1024;
    uint32_t imageSeed = 0;
    bool portIgnoresRate = false;  // qxr-devsim --line-rate off: every byte crosses at once
    uint32_t commandPauseMs = 0;
    bool replyTiming = true;
    bool earlySync = true;
    uint8_t badFrameReply = 0;  // 0: silent on a damaged frame; 3: "Receive Check Error"
    uint32_t busyMs = 0;
    std::vector<Refusal> refusals;
    uint64_t seed = 1;
    LineRates up;
    LineRates down;
    std::vector<AimedFault> events;

    int ImageBytes() const { return (packets - 1) * 1024 + lastPacketBytes; }
    uint32_t Baud() const;
};

rc::Gen<Schedule> GenSchedule();

std::vector<uint8_t> ImageBytes(const Schedule& schedule);
// The image as the update gets it: its 1024-byte packets.
PacketFile ImagePackets(const Schedule& schedule);
// The image as an Intel HEX file named with the kind's marker, for the replay; returns its path.
std::filesystem::path WriteHexImage(const Schedule& schedule, const std::filesystem::path& folder);

sim::SimOptions ProductOptions(const Schedule& schedule);
sim::FaultyLinePortOptions LineOptions(const Schedule& schedule);

// The commands that replay the schedule with the real programs, each with its program's name first:
// qxr-devsim, qxr-linerelay (its --device the simulator's terminal, DEVSIM_PTY) and qxr-flash flash
// (the relay's port, COM9), for the image at `hexPath`.
struct ReplayCommands {
    std::vector<std::string> devsim;
    std::vector<std::string> relay;
    std::vector<std::string> flash;
};
ReplayCommands ReplayArgs(const Schedule& schedule, const std::string& hexPath);
// The same, one command a line.
std::string ReplayLines(const Schedule& schedule, const std::string& hexPath);
// A one-line summary: kind, rate, packets and the events.
std::string Summary(const Schedule& schedule);
// How RapidCheck prints a schedule.
void showValue(const Schedule& schedule, std::ostream& out);

}  // namespace qxr::simulation
