#pragma once
// The window as an observer of its port's engine: the events become the captions, the progress
// bar, the message boxes and the layout changes the user has always seen, at the moment they
// arise (a box opened inside a receive event serves events, as the waits rely on).
#include "app/window/ControlPanel.h"
#include "app/window/WindowSelection.h"
#include "platform/Prompts.h"
#include "protocol/EngineEvents.h"
#include "app/window/EngineLink.h"

namespace qxr {

class WindowObserver : public EngineObserver {
  public:
    WindowObserver(EngineLink& link, WindowSelection& selection, ControlPanel& panel, Prompts& prompts);

    void OnPhase(EnginePhase phase) override;
    void OnPacketAcknowledged(int packet, int packets, int64_t bytesSent, int64_t bytesTotal) override;
    void OnDeviceMessage(DeviceMessage message, const std::string& text) override;
    // Each try of a passive update's first link, while the technician resets the product.
    void OnWaitingForProduct(int secondsLeft) override;
    // The line under the controls says whether the port is open.
    void OnPortStatus(const PortStatus& status) override;
    void OnOutcome(const Outcome& outcome) override;

  private:
    void ConfirmTestAnswer(const std::string& text);

    EngineLink& m_link;
    WindowSelection& m_selection;
    ControlPanel& m_panel;
    Prompts& m_prompts;
    bool m_askingForReset = false;  // the status line asks for a reset
};

}  // namespace qxr
