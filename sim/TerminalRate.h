#pragma once
// The baud rate a pseudo-terminal was set to, as the simulator and the line relay read it.
#include <termios.h>

#include <cstdint>

namespace qxr::sim {

// The baud rate of a terminal speed constant; 0 for one that is no common rate.
uint32_t BaudOf(speed_t speed);

}  // namespace qxr::sim
