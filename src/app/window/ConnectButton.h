#pragma once
// The Connect button of the online active update: checks the module address, locks the window
// while the port's engine polls the module, and says so when no module answers.
#include "app/window/ControlPanel.h"
#include "platform/Prompts.h"
#include "update/PortEngine.h"

namespace qxr {

class ConnectButton {
  public:
    ConnectButton(PortEngine& engine, ControlPanel& panel, Prompts& prompts);

    // An address text that is not an integer raises AppError; one outside 0 to 63 is refused
    // before anything is locked or sent.
    void Click();

  private:
    void SetControlsEnabled(bool enabled);

    PortEngine& m_engine;
    ControlPanel& m_panel;
    Prompts& m_prompts;
};

}  // namespace qxr
