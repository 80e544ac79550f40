#pragma once
// Turns each update run of the window into a line of updates.log in the data folder.
#include <optional>
#include <string>

#include "app/window/UpdateButton.h"
#include "record/UpdateRecord.h"

namespace qxr {

struct RunContext {
    std::string port;    // COM name
    std::string device;  // what the name opens
    uint8_t productKind = 0;
    bool activeMode = false;
    std::optional<int> moduleAddress;
    std::string hexPath;
};

UpdateRecord MakeUpdateRecord(const UpdateRun& run, const RunContext& context);

}  // namespace qxr
