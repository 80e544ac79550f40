#pragma once
// The state fields through which the selection handlers, the link protocol and the update
// procedures talk to each other. One per port: the window owns it.
#include <array>
#include <cstdint>
#include <string>

namespace qxr {

struct WindowState {
    int32_t CodeSize = 0;                 // image bytes of the last import
    uint8_t PendingCommand = 0;           // code of the last command frame sent; 0 = nothing awaited
    uint8_t AckedCommand = 0;             // code confirmed by the last acknowledgement
    uint8_t ModuleReply = 0;              // 17 once the polled module answered
    bool Linked = false;                  // the link handshake succeeded
    bool Updating = false;                // an update run is in progress
    bool PortStarted = false;             // start-up opened the port
    bool ActiveMode = false;              // online active update chosen
    bool ModuleConnected = false;         // a module is connected for the online active update
    std::string HexText;                  // text of the imported HEX file
    std::string HexPath;                  // full path of the imported file
    uint8_t ProductKind = 0;              // 0 none, 1..5
    uint8_t CommChannel = 0;              // 0 none, 1 inner (57600), 2 wifi (115200)
    std::array<uint8_t, 20> TestReply{};  // last 9-byte input, zero-filled behind it

    // The last import that passed: the path box's text right after it, and the kind it passed for.
    // Update sends the packet file only while the box still shows that text and that kind is ticked:
    // a typed path is no import, and an image passed for one kind is never sent to another.
    bool ImportAccepted = false;
    std::string AcceptedPathText;
    uint8_t AcceptedKind = 0;

    bool ImportStillHolds(const std::string& pathBoxText) const {
        return ImportAccepted && !pathBoxText.empty() && pathBoxText == AcceptedPathText &&
               AcceptedKind == ProductKind;
    }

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

    // After a failed or finished run. Touches nothing else: kind, channel, mode, size, paths stay.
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
