#pragma once
#include <string>

namespace qxr::cli {

struct PortLabel {
    std::string name;    // as given: COM7
    std::string device;  // what it opens: /dev/ttyUSB0; empty when the name maps to none
};

}  // namespace qxr::cli
