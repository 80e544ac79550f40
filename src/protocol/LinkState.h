#pragma once
// The link state of one port: what the command exchange, the receive path and the update
// procedures tell each other. The port's engine owns it; front ends never write it, they hand
// each operation its values (kind, mode, module address, version).
#include <array>
#include <cstdint>

#include "protocol/DataReplyLedger.h"
#include "protocol/SyncedReplies.h"

namespace qxr {

struct LinkState {
    uint8_t PendingCommand = 0;           // code of the last command frame sent; 0 = nothing awaited
    uint8_t AckedCommand = 0;             // code confirmed by the last acknowledgement
    uint8_t ModuleReply = 0;              // 17 once the polled module answered
    bool Linked = false;                  // the link handshake succeeded
    bool Updating = false;                // an update run is in progress
    bool ActiveMode = false;              // the port runs the online active update
    bool ModuleConnected = false;         // a module is connected for the online active update
    int32_t ModuleAddress = 0;            // the address the last module connect polled
    std::array<uint8_t, 20> TestReply{};  // last 9-byte input, zero-filled behind it

    // Set by the receive path when the device answers with an error reply (3, 4, 7); cleared by
    // every SendCommand. Such a reply fails the wait instead of passing for an acknowledgement.
    bool DeviceErrorReply = false;
    uint8_t DeviceErrorCode = 0;  // the error reply's code, for the outcome

    // The last answers of the read commands, as they came: the version reply's 8 INFO bytes and
    // the encryption flag. The count goes up with each one, so a reader sees whether a new one came.
    std::array<uint8_t, 8> VersionReply{};
    uint32_t VersionReplies = 0;
    bool FlagReply = false;
    uint32_t FlagReplies = 0;

    // Data packet frames sent and their replies, for as long as the port is open: a reset of the
    // link leaves it, since replies still on the line arrive whatever the link's state.
    DataReplyLedger DataReplies;
    // While an update runs with syncs, the order of replies tells which frame each answers; the
    // count above is then unused. Its refusal, kept where no later send clears it: the packet of
    // the oldest data frame still outstanding when it came.
    SyncedReplies Synced;
    int RefusedPacket = 0;
    // Sync replies that came while an update counted replies: the product answers syncs after all
    // (the line lost the first ones), and the transfer may judge by them from the next packet.
    uint32_t SyncRepliesWhileCounting = 0;

    // After a failed or finished run. Touches nothing else: the mode stays.
    void ResetLinkState() {
        Updating = false;
        Linked = false;
        ModuleConnected = false;
        PendingCommand = 0;
        AckedCommand = 0;
        ModuleReply = 0;
    }
};

}  // namespace qxr
