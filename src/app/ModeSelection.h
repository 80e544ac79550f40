#pragma once
// The two update mode boxes: online active (CheckBox1) and passive (CheckBox2).
#include "platform/Comm.h"
#include "platform/Prompts.h"
#include "app/window/ControlPanel.h"
#include "protocol/WindowState.h"

namespace qxr {

class ModeSelection {
public:
    ModeSelection(WindowState& state, ControlPanel& panel, Comm& com, Prompts& prompts);

    void OnlineModeBoxClick();
    void PassiveModeBoxClick();

private:
    WindowState& m_state;
    ControlPanel& m_panel;
    Comm& m_com;
    Prompts& m_prompts;
};

}  // namespace qxr
