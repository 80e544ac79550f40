#pragma once
// The pseudo-terminal pair the simulator and the line relay each serve the program on.
#include <stdexcept>
#include <string>

namespace qxr::sim {

// "what: <the system's reason>", from errno.
std::runtime_error SystemError(const std::string& what);

// Both ends non-blocking and closed on exec; the slave raw at 9600 baud, held open by its maker
// so that the program closing its port never hangs up the line.
struct PseudoTerminal {
    int master = -1;
    int slave = -1;
    std::string slavePath;
};

// Throws std::runtime_error naming the call that failed; nothing stays open then.
PseudoTerminal OpenPseudoTerminal();

}  // namespace qxr::sim
