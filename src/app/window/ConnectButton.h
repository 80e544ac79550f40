#pragma once
// The Connect button of the online active update: checks the module address, locks the window
// while the port's engine polls the module, and says so when no module answers.
#include "app/window/ControlPanel.h"
#include "app/window/WindowSelection.h"
#include "platform/Prompts.h"
#include "app/window/EngineLink.h"

namespace qxr {

// What the close question says while a module connect runs.
constexpr char kConnectRunning[] = "A module connect is running";

class ConnectButton {
  public:
    ConnectButton(EngineLink& link, WindowSelection& selection, ControlPanel& panel, Prompts& prompts);

    // An address text that is not an integer raises AppError; one outside 0 to 63 is refused
    // before anything is locked or sent. A module that answers is named in the status line.
    void Click();

  private:
    void SetControlsEnabled(bool enabled);
    void Finish(const Outcome& outcome, int32_t address);

    EngineLink& m_link;
    WindowSelection& m_selection;
    ControlPanel& m_panel;
    Prompts& m_prompts;
};

}  // namespace qxr
