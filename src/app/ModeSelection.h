#pragma once
// The two update mode boxes: online active (CheckBox1) and passive (CheckBox2).
#include "platform/Prompts.h"
#include "app/window/ControlPanel.h"
#include "app/window/WindowSelection.h"
#include "update/PortEngine.h"

namespace qxr {

class ModeSelection {
public:
    ModeSelection(WindowSelection& state, ControlPanel& panel, PortEngine& engine, Prompts& prompts);

    void OnlineModeBoxClick();
    void PassiveModeBoxClick();

private:
    WindowSelection& m_state;
    ControlPanel& m_panel;
    PortEngine& m_engine;
    Prompts& m_prompts;
};

}  // namespace qxr
