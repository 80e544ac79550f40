#pragma once
// The Update button: checks that a mode is chosen, an image imported and the version valid,
// locks the window, runs the update on the port's engine and tells the user how it ended. The
// window is unlocked on every way out.
#include <functional>
#include <string>

#include "app/window/ControlPanel.h"
#include "platform/Prompts.h"
#include "update/PortEngine.h"

namespace qxr {

class UpdateButton {
  public:
    UpdateButton(PortEngine& engine, ControlPanel& panel, Prompts& prompts);

    void Click();
    // Where the port goes in messages ("COM7 (/dev/ttyUSB0)"); empty gives the port's own name.
    void SetPortDescription(std::function<std::string()> describe) { m_describePort = std::move(describe); }

  private:
    void SetControlsEnabled(bool enabled);
    void EndShowing();
    void ReportFailure(const Outcome& outcome);

    PortEngine& m_engine;
    ControlPanel& m_panel;
    Prompts& m_prompts;
    std::function<std::string()> m_describePort;
};

}  // namespace qxr
