#pragma once
// The update layout that the serial port test leaves behind, and the baud rates that go with the
// product kind. Three places bring the update layout back (unchecking the test box, the Yes of the
// test confirmation, the No after a failed test); each sets its own baud rate afterwards.
#include <cstdint>
#include <optional>

#include "app/window/ControlPanel.h"
#include "image/ProductKinds.h"

namespace qxr {

// Hides the test controls, shows the file controls and the passive box, then offers the mode of the
// kind: kind 4 checks the passive box and hides the online active controls; every other kind checks
// the online active box and shows its controls. Checking a box runs its click handler, nested.
void ApplyUpdateLayout(ControlPanel& panel, uint8_t productKind);

// The rate of the update layout when the test box is unchecked: kind 1 19200, kind 5 57600 on the
// inner channel and 115200 otherwise, every other kind 57600.
uint32_t UpdateLayoutBaudRate(uint8_t productKind, uint8_t commChannel);

// The rate the test confirmation sets: as above, except that kind 5 without a channel leaves the
// rate alone (nothing is returned).
std::optional<uint32_t> ConfirmationBaudRate(uint8_t productKind, uint8_t commChannel);

// The rate set when the user leaves a failed test: 19200 for kind 1, 57600 for every other kind.
uint32_t LeaveTestBaudRate(uint8_t productKind);

}  // namespace qxr
