#pragma once
// The command line of qxr-devsim.
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/DeviceSimulator.h"
#include "sim/PtyDevice.h"

namespace qxr::sim {

struct DevSimConfig {
    SimOptions sim;
    PtyOptions pty;
    bool help = false;
    bool version = false;
};

// A command line that cannot be used; the message names the option and what is wrong.
class ArgError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads the options after the program name; throws ArgError.
DevSimConfig ParseDevSimArgs(const std::vector<std::string>& args);
std::string DevSimUsage();

}  // namespace qxr::sim
