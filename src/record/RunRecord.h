#pragma once
// What one update run was, turned into its line of updates.log: the same for the window and for
// each port of qxr-flash.
#include <chrono>
#include <optional>
#include <string>

#include "protocol/EngineEvents.h"
#include "record/UpdateRecord.h"
#include "update/PacketFileCheck.h"
#include "update/PortEngine.h"

namespace qxr {

struct RunFacts {
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    std::string port;    // COM name
    std::string device;  // what the name opens
    uint8_t productKind = 0;
    bool activeMode = false;
    std::optional<int> moduleAddress;  // kept for the online active mode only
    std::string hexPath;
    const PacketFile* image = nullptr;  // the packets sent: their bytes make the digest
    int32_t codeSize = 0;
    FirmwareVersion version;
    Outcome outcome;
    uint8_t commChannel = 0;  // kind 5: 1 inner, 2 wifi, 0 not chosen (last: callers fill the rest in order)
};

UpdateRecord MakeUpdateRecord(const RunFacts& facts);

}  // namespace qxr
