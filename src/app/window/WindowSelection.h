#pragma once
// What the technician chose in the window and what the last import left: the window's own state.
// The selection handlers write it; the buttons read it and hand its values to the port's engine.
#include <cstdint>
#include <string>

namespace qxr {

struct WindowSelection {
    uint8_t ProductKind = 0;   // 0 none, 1..5
    uint8_t CommChannel = 0;   // 0 none, 1 inner (57600), 2 wifi (115200)
    bool ActiveMode = false;   // online active update chosen
    bool PortStarted = false;  // start-up opened the port
    // A module connect succeeded since the mode was last chosen and no update has run since: every
    // run, whatever its end, leaves the module to be connected again.
    bool ModuleConnected = false;

    int32_t CodeSize = 0;  // image bytes of the last import
    std::string HexPath;   // full path of the imported file

    // The last import that passed: the path box's text right after it, and the kind it passed for.
    // Update sends the packet file only while the box still shows that text and that kind is ticked:
    // a typed path is no import, and an image passed for one kind is never sent to another.
    bool ImportAccepted = false;
    std::string AcceptedPathText;
    uint8_t AcceptedKind = 0;
    // The digest of the packets that import wrote: another import in the same folder may replace
    // the packet file with an image of the same size, which Update must not send.
    uint64_t AcceptedPacketDigest = 0;

    bool ImportStillHolds(const std::string& pathBoxText) const {
        return ImportAccepted && !pathBoxText.empty() && pathBoxText == AcceptedPathText &&
               AcceptedKind == ProductKind;
    }
};

}  // namespace qxr
