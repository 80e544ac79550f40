/*
 * Builds the text of the port status line and the not-open cause for an outcome;
 * WithPortNotOpenCause appends that cause as a second line of a message.
 */
#include "app/window/PortTexts.h"

namespace qxr {

std::string PortStatusText(const PortStatus& status) {
    // An empty name gives an empty line, whatever the closure.
    if (status.name.empty()) return {};
    switch (status.closure) {
        case PortClosure::None:
            return status.name + " open at " + std::to_string(status.baud) + " baud";
        case PortClosure::DeviceWentAway:
            return status.name + " closed: the device went away";
        case PortClosure::OpeningFailed:
            return status.name + " closed: it could not be opened";
        case PortClosure::NotOpened:
        case PortClosure::Closed:
            return status.name + " closed";
    }
    // Reached only for a closure value that none of the cases above lists.
    return status.name + " closed";
}

std::string PortNotOpenCause(const Outcome& outcome) {
    if (!outcome.notOpen) return {};
    // An outcome without a port name still gets a subject.
    const std::string port = outcome.port.empty() ? std::string("The port") : outcome.port;
    // Only PortLost reads as the device going away; any other not-open outcome reads as the port
    // failing to open.
    if (outcome.code == OutcomeCode::PortLost)
        return port + " is not open: the device went away. Plug it in again or pick another port.";
    return port + " is not open: it could not be opened. Plug its device in or pick another port.";
}

std::string WithPortNotOpenCause(const std::string& message, const Outcome& outcome) {
    const std::string cause = PortNotOpenCause(outcome);
    return cause.empty() ? message : message + "\n" + cause;
}

}  // namespace qxr
