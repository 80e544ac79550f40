#pragma once
// Which port a scanned serial belongs to, on a station with one scanner and several ports. A serial
// that lands on the wrong unit names the wrong product in every record after it, so nothing is
// guessed:
//
// - a serial goes to the one port that waits for its next product's serial;
// - while more than one port waits, the serial is held and the station asks which port; the
//   operator then scans or types that port's label ("COM8"), and the serial goes there;
// - or the operator scans the port's label first and the serial next.
//
// A port that gets its serial waits no more; the station says when it waits for the next one. Pure
// logic: the station feeds it what happens and shows what it answers.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "production/SerialCheck.h"

namespace qxr::production {

struct NothingToSay {};
// The serial is the unit's on that port.
struct SerialForPort {
    size_t port;
    std::string serial;
};
// The port's label came first: the next serial goes to it.
struct PortChosen {
    size_t port;
};
// The serial is held until a label names its port, one of these.
struct AskWhichPort {
    std::string serial;
    std::vector<size_t> ports;
};
// The scan is not taken; the port it concerns, where one is known.
struct ScanRefused {
    std::optional<size_t> port;
    std::string reason;
};
using ScanAnswer = std::variant<NothingToSay, SerialForPort, PortChosen, AskWhichPort, ScanRefused>;

class ScanRouter {
  public:
    // Ports by their index in `portLabels`; a scanned line equal to a label (in any case) names that
    // port. Serials are checked before they go anywhere, against `pattern` when one is given.
    explicit ScanRouter(std::vector<std::string> portLabels,
                        std::optional<SerialPattern> pattern = std::nullopt);

    // The port's product is there and needs its serial.
    ScanAnswer PortWaits(size_t port);
    // Its product went (pulled, or the port lost) before a serial reached it.
    ScanAnswer PortStopsWaiting(size_t port);
    // A line from the scanner or the keyboard.
    ScanAnswer LineScanned(std::string_view line);

    bool IsWaiting(size_t port) const { return port < m_waiting.size() && m_waiting[port]; }

    // The answer in words for the station's line; empty for nothing to say.
    std::string AnswerText(const ScanAnswer& answer) const;

  private:
    std::optional<size_t> PortOfLabel(std::string_view line) const;
    std::vector<size_t> WaitingPorts() const;
    ScanAnswer LabelScanned(size_t port);
    ScanAnswer SerialScanned(std::string serial);
    ScanAnswer Deliver(size_t port, std::string serial);
    std::string LabelList(const std::vector<size_t>& ports) const;

    std::vector<std::string> m_labels;
    std::optional<SerialPattern> m_pattern;
    std::vector<bool> m_waiting;
    std::optional<std::string> m_heldSerial;  // scanned while several ports waited
    std::optional<size_t> m_chosenPort;       // its label scanned, its serial not yet
};

}  // namespace qxr::production
