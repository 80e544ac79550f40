#pragma once
// What the window says about its port: the line under the controls, and the cause that goes on
// the second line of a message when an operation found the port closed.
#include <string>

#include "protocol/EngineEvents.h"

namespace qxr {

// "COM7 open at 57600 baud", "COM7 closed: the device went away".
std::string PortStatusText(const PortStatus& status);

// For an outcome of an operation that found its port closed (Outcome::notOpen): "COM7 is not open:
// the device went away. Plug it in again or pick another port." Empty for any other outcome.
std::string PortNotOpenCause(const Outcome& outcome);

// `message` with the not-open cause on its second line, when there is one.
std::string WithPortNotOpenCause(const std::string& message, const Outcome& outcome);

}  // namespace qxr
