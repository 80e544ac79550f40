#include "production/ScanRouter.h"

#include <algorithm>
#include <cctype>

namespace qxr::production {
namespace {

bool SameLabel(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

ScanRouter::ScanRouter(std::vector<std::string> portLabels, std::optional<SerialPattern> pattern)
    : m_labels(std::move(portLabels)), m_pattern(std::move(pattern)), m_waiting(m_labels.size(), false) {}

ScanAnswer ScanRouter::PortWaits(size_t port) {
    if (port >= m_waiting.size() || m_waiting[port]) return NothingToSay{};
    m_waiting[port] = true;
    // The question held open now has one more answer.
    if (m_heldSerial) return AskWhichPort{*m_heldSerial, WaitingPorts()};
    return NothingToSay{};
}

ScanAnswer ScanRouter::PortStopsWaiting(size_t port) {
    if (port >= m_waiting.size() || !m_waiting[port]) return NothingToSay{};
    m_waiting[port] = false;
    if (m_chosenPort == port) {
        m_chosenPort.reset();
        return ScanRefused{
            port, m_labels[port] + " waits no more: scan its label again when its next unit is there"};
    }
    if (m_heldSerial) {
        const std::vector<size_t> ports = WaitingPorts();
        // The serial may have been that unit's: never handed to the one port left without a word.
        if (!ports.empty()) return AskWhichPort{*m_heldSerial, ports};
        std::string serial = std::move(*m_heldSerial);
        m_heldSerial.reset();
        return ScanRefused{std::nullopt, "serial " + serial + " dropped: no port waits for a serial now"};
    }
    return NothingToSay{};
}

ScanAnswer ScanRouter::LineScanned(std::string_view line) {
    std::string text = TrimScannedLine(line);
    // A bare Enter, or a scanner's line end on its own.
    if (text.empty()) return NothingToSay{};
    if (const auto port = PortOfLabel(text)) return LabelScanned(*port);
    return SerialScanned(std::move(text));
}

ScanAnswer ScanRouter::LabelScanned(size_t port) {
    if (!m_waiting[port]) {
        std::string reason = m_labels[port] + " is not waiting for a serial";
        const std::vector<size_t> ports = WaitingPorts();
        if (m_heldSerial)
            reason += "; which port for serial " + *m_heldSerial + "? (" + LabelList(ports) + ")";
        return ScanRefused{port, reason};
    }
    if (m_heldSerial) {
        std::string serial = std::move(*m_heldSerial);
        m_heldSerial.reset();
        return Deliver(port, std::move(serial));
    }
    m_chosenPort = port;
    return PortChosen{port};
}

ScanAnswer ScanRouter::SerialScanned(std::string serial) {
    const std::vector<size_t> ports = WaitingPorts();
    // The port a refusal concerns, where only one can be meant.
    const std::optional<size_t> meant = m_chosenPort        ? m_chosenPort
                                        : ports.size() == 1 ? std::optional<size_t>(ports.front())
                                                            : std::nullopt;
    if (auto refusal = SerialRefusal(serial, m_pattern)) return ScanRefused{meant, *refusal};
    if (m_chosenPort) {
        const size_t port = *m_chosenPort;
        m_chosenPort.reset();
        return Deliver(port, std::move(serial));
    }
    if (ports.empty())
        return ScanRefused{std::nullopt, "no port is waiting for a serial: " + serial + " not taken"};
    if (ports.size() == 1 && !m_heldSerial) return Deliver(ports.front(), std::move(serial));
    // A second serial while one is held replaces it: the operator scanned again, and only a label
    // ever sends one on.
    m_heldSerial = std::move(serial);
    return AskWhichPort{*m_heldSerial, ports};
}

ScanAnswer ScanRouter::Deliver(size_t port, std::string serial) {
    m_waiting[port] = false;
    return SerialForPort{port, std::move(serial)};
}

std::optional<size_t> ScanRouter::PortOfLabel(std::string_view line) const {
    for (size_t port = 0; port < m_labels.size(); ++port)
        if (SameLabel(line, m_labels[port])) return port;
    return std::nullopt;
}

std::vector<size_t> ScanRouter::WaitingPorts() const {
    std::vector<size_t> ports;
    for (size_t port = 0; port < m_waiting.size(); ++port)
        if (m_waiting[port]) ports.push_back(port);
    return ports;
}

std::string ScanRouter::LabelList(const std::vector<size_t>& ports) const {
    std::string list;
    for (size_t port : ports) list += (list.empty() ? "" : ", ") + m_labels[port];
    return list;
}

std::string ScanRouter::AnswerText(const ScanAnswer& answer) const {
    struct Words {
        const ScanRouter& router;
        std::string operator()(const NothingToSay&) const { return {}; }
        std::string operator()(const SerialForPort& a) const {
            return "serial " + a.serial + " goes to " + router.m_labels[a.port];
        }
        std::string operator()(const PortChosen& a) const {
            return router.m_labels[a.port] + " chosen: scan its unit's serial";
        }
        std::string operator()(const AskWhichPort& a) const {
            return "which port? (" + router.LabelList(a.ports) + ") for serial " + a.serial +
                   ": scan or type the port's label";
        }
        std::string operator()(const ScanRefused& a) const { return "refused: " + a.reason; }
    };
    return std::visit(Words{*this}, answer);
}

}  // namespace qxr::production
