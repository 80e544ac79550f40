/*
 * A state machine over each port's state (takes, held, inFlight), a queue of serials waiting for a
 * label, and the one Pairing left by the last label. LineScanned sorts each trimmed line into this
 * station's label, another label, or a serial, and LabelScanned or SerialScanned then changes the
 * state and returns ScanAnswers that AnswerText words for the station. The unit calls
 * PortTakesSerials, UnitBegins, UnitEnds, Withdraw and PortLeaves move a serial from held to in
 * flight and out, and re-ask or drop the waiting queue as the set of free ports changes. A refused
 * serial leaves the pairing as it was.
 */
#include "production/ScanRouter.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <utility>

namespace qxr::production {
namespace {

bool SameLabel(std::string_view a, std::string_view b) {
    // Compares byte by byte ignoring case, so a scanned "com7" names the port labelled "COM7"; the
    // cast to unsigned char keeps toupper defined for bytes above 0x7F.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool LooksLikePortLabel(std::string_view text) {
    // The forms a port is named in on any bench: its COM name (with the system's prefix or not),
    // its adapter, its device.
    static const std::regex kLabel(R"((\\\\\.\\)?COM[0-9]{1,3}|usb:\S+|/dev/\S+)", std::regex::icase);
    // regex_match must cover the whole text, so "COM7X" and "COM1234" are no labels while "com3"
    // and "\\.\COM3" are.
    return std::regex_match(text.begin(), text.end(), kLabel);
}

// Members start in declaration order, with m_labels before m_ports, so m_labels.size() here is the
// size of the labels already moved in.
ScanRouter::ScanRouter(std::vector<std::string> portLabels, std::optional<SerialPattern> pattern,
                       SerialRefusalCheck refusal)
    : m_labels(std::move(portLabels)),
      m_pattern(std::move(pattern)),
      m_refusal(std::move(refusal)),
      m_ports(m_labels.size()) {}

std::optional<std::string> ScanRouter::Held(size_t port) const {
    return port < m_ports.size() ? m_ports[port].held : std::nullopt;
}

ScanAnswers ScanRouter::PortTakesSerials(size_t port) {
    // Out of range or already taking: nothing changes and nothing is asked again.
    if (port >= m_ports.size() || m_ports[port].takes) return {};
    m_ports[port].takes = true;
    // The question held open now has one more answer.
    return m_waiting.empty() ? ScanAnswers{} : AskAgain();
}

std::optional<std::string> ScanRouter::UnitBegins(size_t port) {
    if (port >= m_ports.size()) return std::nullopt;
    Port& p = m_ports[port];
    p.takes = false;
    // The held serial moves to inFlight and held is left empty for the port's next unit.
    p.inFlight = std::exchange(p.held, std::nullopt);
    // A label scanned for this port still waits for its serial: it now puts the running unit's right.
    if (m_pairing.port == port) m_pairing.inFlight = true;
    return p.inFlight;
}

std::optional<std::string> ScanRouter::InFlight(size_t port) const {
    return port < m_ports.size() ? m_ports[port].inFlight : std::nullopt;
}

ScanAnswers ScanRouter::UnitEnds(size_t port) {
    if (port >= m_ports.size()) return {};
    // The in-flight serial is cleared whether or not a late label is pending.
    std::optional<std::string> serial = std::exchange(m_ports[port].inFlight, std::nullopt);
    if (m_pairing.port != port || !m_pairing.inFlight) return {};
    // Marking the pairing refused sends the serial scanned after the late label nowhere.
    m_pairing = Pairing{std::nullopt, true};
    return {ScanRefused{port, m_labels[port] + "'s unit was recorded with " + serial.value_or("no serial") +
                                  " before its serial was scanned"}};
}

ScanAnswers ScanRouter::Withdraw(size_t port, const std::string& why) {
    // Only a held serial can be withdrawn; because the port is then free again, the open question
    // is asked again when the port still takes serials.
    if (port >= m_ports.size() || !m_ports[port].held) return {};
    std::string serial = std::move(*m_ports[port].held);
    m_ports[port].held.reset();
    ScanAnswers said{SerialDropped{port, std::move(serial), why}};
    if (!m_waiting.empty() && m_ports[port].takes) {
        const ScanAnswers asked = AskAgain();
        said.insert(said.end(), asked.begin(), asked.end());
    }
    return said;
}

ScanAnswers ScanRouter::PortLeaves(size_t port, const std::string& why) {
    if (port >= m_ports.size()) return {};
    Port& p = m_ports[port];
    ScanAnswers said;
    if (p.held) said.push_back(SerialDropped{port, *std::exchange(p.held, std::nullopt), why});
    const bool took = std::exchange(p.takes, false);
    if (m_pairing.port == port) {
        // The serial scanned next was meant for this port: it goes nowhere.
        m_pairing = Pairing{std::nullopt, true};
        said.push_back(ScanRefused{port, m_labels[port] + " takes no serial now: scan its label again when it does"});
    }
    // Only a port that took serials could shrink the free set; when no free port is left, waiting
    // serials are dropped rather than asked about with no port to name.
    if (took && !m_waiting.empty()) {
        const ScanAnswers rest = FreePorts().empty() ? DropUnroutable("no port takes a serial now") : AskAgain();
        said.insert(said.end(), rest.begin(), rest.end());
    }
    return said;
}

ScanAnswers ScanRouter::LineScanned(std::string_view line) {
    std::string text = TrimScannedLine(line);
    // A bare Enter, or a scanner's line end on its own.
    if (text.empty()) return {};
    // Known labels are matched first, then any label form, so a line that looks like a label never
    // reaches SerialScanned.
    if (const auto port = PortOfLabel(text)) return LabelScanned(*port);
    if (LooksLikePortLabel(text)) {
        // Another bench's label, or a fixture of this one that the station was not started with:
        // the serial after it was meant for that port, so it goes nowhere either.
        m_pairing = Pairing{std::nullopt, true};
        return {ScanRefused{std::nullopt, text + " is no port of this station"}};
    }
    return SerialScanned(std::move(text));
}

ScanAnswers ScanRouter::LabelScanned(size_t port) {
    Port& p = m_ports[port];
    // Four cases follow: a unit in flight and no taking opens a correction; no taking and nothing
    // in flight is refused; a free port answers the open question; otherwise the label opens a
    // pairing for the next serial.
    if (!p.takes && p.inFlight) {
        // The unit's record is not written yet: its serial can still be put right.
        m_pairing = Pairing{port, false, true};
        return {PortChosen{port, p.inFlight, true}};
    }
    if (!p.takes) {
        m_pairing = Pairing{std::nullopt, true};
        std::string reason = m_labels[port] + " is not waiting for a serial";
        if (!m_waiting.empty())
            reason += "; which port for serial " + m_waiting.front() + "? (" + LabelList(FreePorts()) + ")";
        return {ScanRefused{port, reason}};
    }
    // The label answers the open question, for the oldest serial waiting.
    if (!m_waiting.empty() && !p.held) {
        m_pairing = {};
        std::string serial = std::move(m_waiting.front());
        m_waiting.pop_front();
        ScanAnswers said = Deliver(port, std::move(serial));
        if (!m_waiting.empty()) {
            // The delivered port is no longer free, so the next oldest serial is asked about
            // again, or all are dropped when no free port remains.
            const ScanAnswers rest = FreePorts().empty() ? DropUnroutable("no port takes a serial now") : AskAgain();
            said.insert(said.end(), rest.begin(), rest.end());
        }
        return said;
    }
    m_pairing = Pairing{port, false};
    return {PortChosen{port, p.held}};
}

ScanAnswers ScanRouter::SerialScanned(std::string serial) {
    // The pairing is consumed here and put back only on refusals that let the label stand for the
    // next scan.
    const Pairing pairing = std::exchange(m_pairing, {});
    const std::vector<size_t> free = FreePorts();
    // The port a refusal concerns, where only one can be meant.
    const std::optional<size_t> meant = pairing.port        ? pairing.port
                                        : free.size() == 1 ? std::optional<size_t>(free.front())
                                                           : std::nullopt;
    // A misread or a unit turned away after a label: the label still stands for the next scan.
    auto refusal = SerialRefusal(serial, m_pattern);
    // The line's own check runs only after the pattern has passed.
    if (!refusal && m_refusal) refusal = m_refusal(serial);
    if (refusal) {
        m_pairing = pairing;
        return {ScanRefused{meant, *refusal}};
    }
    // A refused label consumes this serial too, so a label must be scanned again.
    if (pairing.refused)
        return {ScanRefused{std::nullopt, serial + " not taken: the label before it was refused; scan a port's label again"}};
    // Correction of the serial the running unit's record is to carry.
    if (pairing.port && pairing.inFlight) {
        Port& p = m_ports[*pairing.port];
        if (!p.inFlight)
            return {ScanRefused{pairing.port, serial + " not taken: " + m_labels[*pairing.port] + "'s unit is done"}};
        // The same serial again changes nothing and is told as already held, since replaced equals
        // serial.
        if (p.inFlight == serial) return {SerialForPort{*pairing.port, serial, serial, true}};
        // Checked after the same-serial case, since Owner would call the port's own in-flight
        // serial taken.
        if (const auto owner = Owner(serial)) {
            m_pairing = pairing;
            return {ScanRefused{meant, serial + " is " + *owner}};
        }
        // The replaced serial is what InFlight returns from now on, for the record.
        std::optional<std::string> replaced = std::exchange(p.inFlight, serial);
        return {SerialForPort{*pairing.port, std::move(serial), std::move(replaced), true}};
    }
    // A re-scan of the port's held serial is checked before Owner, which would call it a double
    // read.
    if (pairing.port && m_ports[*pairing.port].held == serial)
        return {SerialForPort{*pairing.port, serial, serial}};
    if (const auto owner = Owner(serial)) {
        // A double read after a label: the label still stands for the next scan.
        m_pairing = pairing;
        return {ScanRefused{meant, serial + " is " + *owner}};
    }
    if (pairing.port && !m_ports[*pairing.port].takes)
        return {ScanRefused{pairing.port, serial + " not taken: " + m_labels[*pairing.port] + " takes no serial now"}};
    // Deliver replaces any serial the port held.
    if (pairing.port) return Deliver(*pairing.port, std::move(serial));
    // No free port: the words differ between takers that all hold a serial and no takers at all.
    if (free.empty()) {
        for (const Port& p : m_ports)
            if (p.takes)
                return {ScanRefused{std::nullopt, "every port waiting holds a serial: " + serial +
                                                      " not taken; scan a port's label, then a serial, to replace its"}};
        return {ScanRefused{std::nullopt, "no port is waiting for a serial: " + serial + " not taken"}};
    }
    // Direct delivery only with exactly one free port and nothing waiting, so a new serial never
    // goes ahead of older ones.
    if (free.size() == 1 && m_waiting.empty()) return Deliver(free.front(), std::move(serial));
    // Queued at the back; the question asked is about the oldest, not necessarily this one.
    m_waiting.push_back(std::move(serial));
    return AskAgain();
}

ScanAnswers ScanRouter::Deliver(size_t port, std::string serial) {
    Port& p = m_ports[port];
    // replaced is the serial held before, or none.
    std::optional<std::string> replaced = std::exchange(p.held, serial);
    return {SerialForPort{port, std::move(serial), std::move(replaced)}};
}

ScanAnswers ScanRouter::AskAgain() {
    if (m_waiting.empty()) return {};
    // The question names the oldest serial, the free ports, and the serials waiting behind it.
    return {AskWhichPort{m_waiting.front(), FreePorts(), {m_waiting.begin() + 1, m_waiting.end()}}};
}

ScanAnswers ScanRouter::DropUnroutable(const std::string& why) {
    ScanAnswers said;
    // Port is none since no port held them; the moved-from strings are then cleared.
    for (std::string& serial : m_waiting) said.push_back(SerialDropped{std::nullopt, std::move(serial), why});
    m_waiting.clear();
    return said;
}

// Ports are searched in index order, held before in flight, then the queue; the text reads after
// "serial is ...".
std::optional<std::string> ScanRouter::Owner(const std::string& serial) const {
    for (size_t port = 0; port < m_ports.size(); ++port) {
        if (m_ports[port].held == serial) return m_labels[port] + "'s";
        if (m_ports[port].inFlight == serial) return m_labels[port] + "'s unit's, in its update now";
    }
    if (std::find(m_waiting.begin(), m_waiting.end(), serial) != m_waiting.end())
        return "waiting for its port already";
    return std::nullopt;
}

std::optional<size_t> ScanRouter::PortOfLabel(std::string_view line) const {
    for (size_t port = 0; port < m_labels.size(); ++port)
        if (SameLabel(line, m_labels[port])) return port;
    return std::nullopt;
}

std::vector<size_t> ScanRouter::FreePorts() const {
    std::vector<size_t> ports;
    for (size_t port = 0; port < m_ports.size(); ++port)
        if (m_ports[port].takes && !m_ports[port].held) ports.push_back(port);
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
        std::string operator()(const SerialForPort& a) const {
            const std::string& label = router.m_labels[a.port];
            // replaced equal to serial marks a re-scan that changed nothing.
            if (a.replaced == a.serial) return label + " holds serial " + a.serial + " already";
            std::string text = "serial " + a.serial + " goes to " + label + (a.inFlight ? "'s unit in its update" : "");
            if (a.replaced) text += ", replacing " + *a.replaced;
            return text;
        }
        std::string operator()(const PortChosen& a) const {
            const std::string& label = router.m_labels[a.port];
            if (a.holds && a.inFlight)
                return label + " chosen: scan the serial to replace " + *a.holds + ", its unit's in its update";
            if (a.holds) return label + " chosen: scan the serial to replace " + *a.holds;
            return label + " chosen: scan its unit's serial";
        }
        std::string operator()(const AskWhichPort& a) const {
            std::string text = "which port? (" + router.LabelList(a.ports) + ") for serial " + a.serial +
                               ": scan or type the port's label";
            if (!a.later.empty()) {
                text += "; waiting after it:";
                for (const std::string& serial : a.later) text += " " + serial;
            }
            return text;
        }
        std::string operator()(const ScanRefused& a) const { return "refused: " + a.reason; }
        std::string operator()(const SerialDropped& a) const { return "serial " + a.serial + " dropped: " + a.why; }
    };
    return std::visit(Words{*this}, answer);
}

}  // namespace qxr::production
