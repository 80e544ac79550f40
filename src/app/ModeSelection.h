#pragma once
// The two update mode boxes: online active (CheckBox1) and passive (CheckBox2).
#include "platform/Prompts.h"
#include "app/window/ControlPanel.h"
#include "app/window/WindowSelection.h"
#include "app/window/EngineLink.h"

namespace qxr {

class ModeSelection {
public:
    ModeSelection(WindowSelection& state, ControlPanel& panel, EngineLink& link, Prompts& prompts);

    void OnlineModeBoxClick();
    void PassiveModeBoxClick();

  private:
    // The engine forgets it as well, through the mode it is given.
    void ForgetModule();

    WindowSelection& m_state;
    ControlPanel& m_panel;
    EngineLink& m_link;
    Prompts& m_prompts;
};

}  // namespace qxr
