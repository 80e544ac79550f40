#pragma once
// Which port a scanned serial belongs to, on a station with one scanner and several ports. A serial
// that lands on the wrong unit names the wrong product in every record after it, so nothing is
// guessed and nothing goes without a word:
//
// - a port takes its next unit's serial from the moment its last verdict shows (scan-ahead) until
//   that unit begins; it holds one serial at a time;
// - a serial goes to the one port that takes one; while several do, serials wait in the order they
//   came and the station asks which port; each label scanned then pairs the oldest;
// - a label scanned first starts a pairing that only the next serial completes, for that port only;
//   a port that holds a serial already has it replaced (a misread withdrawn), and the line says so;
//   so has a port whose unit is in its update, until its record is written;
//   a label refused (its port is busy, or it is another bench's) sends the next serial nowhere;
// - a serial held, waiting or in flight is never taken a second time (a scanner's double read);
// - anything that equals or looks like a port's label is a label, never a serial.
//
// Pure logic: the station feeds it what happens and shows what it answers.
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "production/SerialCheck.h"

namespace qxr::production {

// The serial is now held by that port for its next unit (`inFlight`: for the unit in its update);
// `replaced` is the one it had before.
struct SerialForPort {
    size_t port;
    std::string serial;
    std::optional<std::string> replaced;
    bool inFlight = false;
};
// The port's label came first: the next serial goes to it (replacing `holds`, when it holds one).
struct PortChosen {
    size_t port;
    std::optional<std::string> holds;
    bool inFlight = false;  // the serial replaced is that of the unit in its update now
};
// Serials wait for a label that names their port: the oldest pairs with the next label, one of
// `ports`; `later` wait behind it.
struct AskWhichPort {
    std::string serial;
    std::vector<size_t> ports;
    std::vector<std::string> later;
};
// The scan is not taken; the port it concerns, where one is known.
struct ScanRefused {
    std::optional<size_t> port;
    std::string reason;
};
// A serial that was held or waiting is let go, and why ("COM7 went away").
struct SerialDropped {
    std::optional<size_t> port;
    std::string serial;
    std::string why;
};
using ScanAnswer = std::variant<SerialForPort, PortChosen, AskWhichPort, ScanRefused, SerialDropped>;
// What one event makes the station say, in order; empty for nothing.
using ScanAnswers = std::vector<ScanAnswer>;

// True for a scan that names a port rather than a unit: COM10, \\.\COM3, usb:A10K3Q, a /dev path.
bool LooksLikePortLabel(std::string_view text);

class ScanRouter {
  public:
    // Ports by their index in `portLabels`; a scanned line equal to a label (in any case) names that
    // port. Serials are checked before they go anywhere, against `pattern` when one is given.
    // `refusal`, when given, may turn a serial away for reasons of the line's own (it passed before).
    using SerialRefusalCheck = std::function<std::optional<std::string>(const std::string& serial)>;
    explicit ScanRouter(std::vector<std::string> portLabels, std::optional<SerialPattern> pattern = std::nullopt,
                        SerialRefusalCheck refusal = nullptr);

    // The port takes its next unit's serial from now on: at its start, and as soon as a verdict shows.
    ScanAnswers PortTakesSerials(size_t port);
    // The port's next unit begins: the serial it holds goes with the unit (none when it holds none),
    // and the port takes no serial until it says so again.
    std::optional<std::string> UnitBegins(size_t port);
    // The serial of the unit in its update now, as its record is to carry it.
    std::optional<std::string> InFlight(size_t port) const;
    // The unit's run is over and its record written: its serial is no longer in flight. A label
    // scanned to replace that serial comes too late, and the serial after it goes nowhere.
    ScanAnswers UnitEnds(size_t port);
    // The port lets go of the serial it holds (the serial was refused before its unit began).
    ScanAnswers Withdraw(size_t port, const std::string& why);
    // The port takes no serials any more (its adapter pulled, the station ending): a serial it held,
    // and serials that waited with no port left to take them, are dropped with `why`.
    ScanAnswers PortLeaves(size_t port, const std::string& why);
    // A line from the scanner or the keyboard.
    ScanAnswers LineScanned(std::string_view line);

    bool TakesSerials(size_t port) const { return port < m_ports.size() && m_ports[port].takes; }
    std::optional<std::string> Held(size_t port) const;
    // Serials waiting for "which port?", oldest first.
    const std::deque<std::string>& Waiting() const { return m_waiting; }

    // The answer in words for the station's line.
    std::string AnswerText(const ScanAnswer& answer) const;
    const std::string& Label(size_t port) const { return m_labels.at(port); }

  private:
    struct Port {
        bool takes = false;
        std::optional<std::string> held;      // for the next unit
        std::optional<std::string> inFlight;  // the unit running now
    };
    // Where a pairing begun by a label stands.
    struct Pairing {
        std::optional<size_t> port;  // the next serial goes there
        bool refused = false;        // the label was refused: the next serial goes nowhere
        bool inFlight = false;       // for the unit in its update
    };

    std::optional<size_t> PortOfLabel(std::string_view line) const;
    std::vector<size_t> FreePorts() const;  // take serials and hold none
    std::optional<std::string> Owner(const std::string& serial) const;
    ScanAnswers LabelScanned(size_t port);
    ScanAnswers SerialScanned(std::string serial);
    ScanAnswers Deliver(size_t port, std::string serial);
    ScanAnswers AskAgain();
    ScanAnswers DropUnroutable(const std::string& why);
    std::string LabelList(const std::vector<size_t>& ports) const;

    std::vector<std::string> m_labels;
    std::optional<SerialPattern> m_pattern;
    SerialRefusalCheck m_refusal;
    std::vector<Port> m_ports;
    std::deque<std::string> m_waiting;
    Pairing m_pairing;
};

}  // namespace qxr::production
